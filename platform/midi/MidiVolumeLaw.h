// How the player turns the master volume value it is sent into a gain.
//
// The engine computes the value from a volume percentage p (0..100) as
// trunc((p - 110) x 1.27) and then bends it with its MIDI volume curve, which depends on the
// game data's edit version in the same way as the sound library's volume curve
// (GetSoundVolumeCurve): with the newer curve, values below -110 become v - (v + 110) / 2;
// with the older one, values at or below 0 become v / 2. The player undoes that bend,
// recovers p = (v + 139.7) / 1.27 (its whole part, which is the engine's whole percentage)
// clamped to 0..102, and plays at the gain the sound library
// gives audio music of that percentage: SetSoundVolume255(p x scale) with the scale the
// engine uses for that curve (2.5 newer, 1.0 older), that is
// 10^(trunc(log10(p x scale / 255) x F x 100) / 2000) with F = 50 (newer) or 10 (older), and
// at most -10000 hundredths of a decibel down. A value of -127 or below is silence (the
// engine sends -127 at every start before its fade-in).
#pragma once

namespace zd_midi {

// The volume percentage the engine meant by value v under the given curve (0 newer, 1 older).
double MidiVolumePercent(int value, int olderCurve);
// The linear gain of value v: 0 for silence.
float MidiVolumeGain(int value, int olderCurve);

}  // namespace zd_midi

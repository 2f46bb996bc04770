// Float colour scale: every channel of the source (red, green, blue, alpha) times the first
// four values plus the last four: c0 = the scales, c1 = the offsets. Float targets keep the
// result as it is; others store it cut to 0..1.
void main() { zdTarget = zd_Source() * ZD_C(0) + ZD_C(1); }

// The player against files and scripts built to exhaust it: a loop of run operations reaches
// the frame's limit report and a quit request ends it; a picture or a movie whose header
// declares a huge size is refused without taking its memory; a report that waits for confirm
// ends on a termination signal; the event that holds its own transfer's transition passes
// commands 161 and 162. Every end is the player's own orderly one: exit code 0 and Game.ini
// written with Start=0.
#include <signal.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

const std::vector<std::string> kQbHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1",
                                              "ZD_AUDIO_SINK=null", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
// A safety cap on every wait: the assertions are about what happened, never about how fast.
constexpr int kQbCapSeconds = 120;

fs::path QbScratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("quitbudget_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string QbOutput(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt");
}

// The separator every error report ends with in Game_ErrorLog.txt, whatever the language.
constexpr const char* kQbReportEnd = "--------------------";

// Ends the player with the signal and expects its own orderly end: exit code 0 and Start=0.
void QbSignalAndExpectOrderlyEnd(RunningPlayer& player, const fs::path& game, int signal) {
  ASSERT_EQ(kill(player.Pid(), signal), 0);
  EXPECT_EQ(player.Wait(kQbCapSeconds), 0) << QbOutput(game);
  EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0"), std::string::npos) << ReadFileText(game / "Game.ini");
}

// An endless loop of operations over a run of 100,000 targets (the map events' self
// variables 1000000 to 1099999 += 1), after a line that says the loop has begun.
CommonEvent QbRunLoopEvent() {
  std::vector<EventCommand> c;
  Append(c, Line("loop", "loop_started.txt"));
  Append(c, Cmd(cmd::kLoop, 0));
  Append(c, Cmd(cmd::kVariableOperation, 1, {1000000, 1, 0, 0x10000 | 0x100 | 0x4, 99999}));
  Append(c, Cmd(cmd::kEmptyLine, 1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
  return Event("ループ", 0x21, 2000099, 0, c);
}

TEST(QuitAndBudgetRun, ARunOperationLoopReachesTheLimitReportAndEndsOnAQuitRequest) {
  struct Case {
    const char* what;
    bool afterReport;  // signal once the limit report is in the error log, else once the loop runs
    int signal;
  };
  for (const Case& c : {Case{"SIGINT while the loop runs", false, SIGINT},
                        Case{"SIGINT while the limit report waits", true, SIGINT},
                        Case{"SIGTERM while the limit report waits", true, SIGTERM}}) {
    SCOPED_TRACE(c.what);
    const fs::path game = QbScratch("runloop");
    ASSERT_TRUE(WriteProbeGame(game, {QbRunLoopEvent()}));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kQbHeadless);
    ASSERT_TRUE(player.WaitFor(FileHolds(game / "loop_started.txt", "loop"), kQbCapSeconds)) << QbOutput(game);
    if (c.afterReport) {
      ASSERT_TRUE(player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", kQbReportEnd), kQbCapSeconds))
          << QbOutput(game);
    }
    QbSignalAndExpectOrderlyEnd(player, game, c.signal);
    fs::remove_all(game);
  }
}

// ---- files that declare huge pictures

void QbPutBe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void QbPngChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  QbPutBe32(png, static_cast<std::uint32_t>(data.size()));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  QbPutBe32(png, static_cast<std::uint32_t>(crc));
}

// A whole, valid RGB PNG of width x height black pixels (a few megabytes of deflated zeros).
std::vector<std::uint8_t> QbBlackPng(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> ihdr;
  QbPutBe32(ihdr, width);
  QbPutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  std::vector<std::uint8_t> idat;
  z_stream z{};
  deflateInit(&z, 1);
  const std::vector<std::uint8_t> rows(static_cast<std::size_t>(width * 3 + 1) * 100, 0);
  std::vector<std::uint8_t> out(1 << 20);
  for (std::uint32_t y = 0; y < height; y += 100) {
    const std::uint32_t n = std::min<std::uint32_t>(100, height - y);
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(static_cast<std::size_t>(width * 3 + 1) * n);
    const int flush = y + n >= height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  QbPngChunk(png, "IHDR", ihdr);
  QbPngChunk(png, "IDAT", idat);
  QbPngChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> QbReadBytes(const std::string& path) {
  const std::string text = ReadFileText(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The page checksum of Ogg (polynomial 0x04C11DB7, no reflection, over the page with its
// checksum field zero).
std::uint32_t QbOggCrc(const std::uint8_t* page, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint32_t>(page[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A real Theora movie whose identification header declares an 8192 x 8192 picture (512 x 512
// macroblocks), its first page's checksum made anew.
std::vector<std::uint8_t> QbHugeTheora() {
  std::vector<std::uint8_t> ogv = QbReadBytes(std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/alpha.ogv");
  const std::uint8_t ident[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  const auto at = std::search(ogv.begin(), ogv.end(), std::begin(ident), std::end(ident));
  if (ogv.size() < 28 || at == ogv.end()) {
    ADD_FAILURE() << "alpha.ogv holds no Theora header";
    return ogv;
  }
  const std::size_t h = static_cast<std::size_t>(at - ogv.begin());
  const std::uint8_t sizes[] = {0x02, 0x00, 0x02, 0x00, 0x00, 0x20, 0x00, 0x00, 0x20, 0x00, 0, 0};
  std::memcpy(ogv.data() + h + 10, sizes, sizeof sizes);  // FMBW, FMBH, PICW, PICH, PICX, PICY
  // The first page: 27 bytes of header, its segment table, then its body.
  const std::size_t pageBytes = 27 + ogv[26] + [&] {
    std::size_t body = 0;
    for (int i = 0; i < ogv[26]; ++i) body += ogv[27 + i];
    return body;
  }();
  std::memset(ogv.data() + 22, 0, 4);
  const std::uint32_t crc = QbOggCrc(ogv.data(), pageBytes);
  for (int i = 0; i < 4; ++i) ogv[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return ogv;
}

// A real MP4 of one black 8192 x 8192 frame (67.1 million pixels, over the 64,000,000 a
// picture may have), Motion JPEG written by libavcodec: a file of a few hundred kilobytes
// whose decode would take a quarter of a gigabyte per frame.
std::vector<std::uint8_t> QbHugeMp4(const fs::path& scratch) {
  constexpr int kSide = 8192;
  av_log_set_level(AV_LOG_QUIET);
  const std::string file = (scratch / "huge_encode.mp4").string();
  fs::create_directories(scratch);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0) {
    ADD_FAILURE() << "libavformat has no MP4 writer";
    return {};
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = encoder != nullptr && stream != nullptr && frame != nullptr && packet != nullptr;
  if (ok) {
    encoder->width = kSide;
    encoder->height = kSide;
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->color_range = AVCOL_RANGE_JPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
  }
  ok = ok && avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  if (ok) {
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = kSide;
    frame->height = kSide;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  if (ok) {
    std::memset(frame->data[0], 0, static_cast<std::size_t>(frame->linesize[0]) * kSide);
    std::memset(frame->data[1], 128, static_cast<std::size_t>(frame->linesize[1]) * (kSide / 2));
    std::memset(frame->data[2], 128, static_cast<std::size_t>(frame->linesize[2]) * (kSide / 2));
    frame->pts = 0;
    ok = avcodec_send_frame(encoder, frame) >= 0 && avcodec_send_frame(encoder, nullptr) >= 0;
    while (ok && avcodec_receive_packet(encoder, packet) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = av_interleaved_write_frame(format, packet) >= 0;
    }
    ok = ok && av_write_trailer(format) >= 0;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  EXPECT_TRUE(ok) << "libavcodec could not write the 8192 x 8192 MP4";
  std::vector<std::uint8_t> bytes = ok ? QbReadBytes(file) : std::vector<std::uint8_t>();
  fs::remove_all(scratch);
  return bytes;
}

// The game shows the file as picture 1; the refusal is an error report naming it, which waits
// for confirm until a termination signal ends the player.
TEST(QuitAndBudgetRun, PicturesAndMoviesDeclaringHugeSizesAreRefusedWithoutTheirMemory) {
  struct Case {
    const char* file;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"huge.png", QbBlackPng(20000, 20000)},  // 1.2 GB of pixels, a few MB of file
      // Refused by the Theora decoder, then by the platform's source reader, which reads the
      // same size from the header.
      {"huge.ogv", QbHugeTheora()},
      // Refused by the platform's source reader from the size its container declares.
      {"huge.mp4", QbHugeMp4(QbScratch("huge_mp4"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path game = QbScratch("huge");
    std::vector<EventCommand> commands;
    Append(commands, ShowPicture(1, std::string("Picture/") + c.file, false, 0, 0));
    Append(commands, Wait(10));
    Append(commands, Line("shown", "result.txt"));
    Append(commands, Cmd(cmd::kEndGame));
    ASSERT_TRUE(WriteProbeGame(game, {Event("巨大", 0x21, 2000099, 0, commands)}));
    ASSERT_TRUE(gamedata::WriteFileBytes((game / "Data/Picture" / c.file).string(), c.bytes));
    // In test play, so that Log.txt tells what the library made of the file.
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {"Test_Of_Main"}, kQbHeadless);
    ASSERT_TRUE(player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", c.file), kQbCapSeconds))
        << QbOutput(game) << "\nLog.txt:\n" << ReadFileText(game / "Log.txt");
    ASSERT_TRUE(player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", kQbReportEnd), kQbCapSeconds));
    // The report follows the load: the player's high-water mark read now covers the load.
    // VmHWM is the resident size of the player process alone (a spawned child's rusage also
    // counts the test program at the spawn); under AddressSanitizer it includes the
    // sanitizer's own memory, which only adds to it.
    EXPECT_FALSE(player.Ended());
    EXPECT_GT(player.PeakResidentBytes(), 0);
    EXPECT_LT(player.PeakResidentBytes(), 1024LL * 1024 * 1024);
    EXPECT_FALSE(fs::exists(game / "result.txt"));  // the report still waits
    QbSignalAndExpectOrderlyEnd(player, game, SIGTERM);
    fs::remove_all(game);
  }
}

// ---- the transfer's held transition and commands 161 and 162

TEST(QuitAndBudgetRun, TheOwnerOfAHeldTransitionPassesCaptureAndStart) {
  for (const std::int32_t code : {cmd::kScreenCapture, cmd::kTransition}) {
    SCOPED_TRACE(code);
    const fs::path game = QbScratch("held");
    std::vector<EventCommand> c;
    Append(c, Wait(2));
    // The player to (3, 4) on this map with transition 2: held until this event ends.
    Append(c, Cmd(cmd::kTransfer, 0, {-1, 3, 4, -1, 0x20}));
    Append(c, Cmd(code, 0));
    Append(c, Line("passed", "result.txt"));
    Append(c, Cmd(cmd::kEndGame));
    ASSERT_TRUE(WriteProbeGame(game, {Event("保持", 0x21, 2000099, 0, c)}));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kQbHeadless);
    EXPECT_EQ(player.Wait(kQbCapSeconds), 0) << QbOutput(game);
    EXPECT_EQ(ReadFileText(game / "result.txt"), "passed\r\n");
    EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0"), std::string::npos);
    fs::remove_all(game);
  }
}

}  // namespace

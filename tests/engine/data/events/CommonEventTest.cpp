/*
 * Builds common event files in memory with the writer tools, reads them back, and compares the
 * records, the return values and the notices shown. Most tests take a filled record from
 * FullEvent, sometimes damage the written bytes at a known offset, and pass the image to the
 * reader. Reading a whole file gives 1 or 0, while inserting gives the number of events placed or
 * -1. Messages and program ends land in a NoticeRecorder, and some tests replace a hook in
 * GetDataServices() to stand in for text conversion or file loading.
 */
#include "engine/data/events/CommonEvent.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

// The seed changes the name, both condition fields and the first command's first argument, so
// records swapped or read from the wrong place show up. Seed 3, for example, gives a condition
// variable of 2000003 and a value of -3.
CommonEvent FullEvent(std::int32_t seed) {
  CommonEvent e;
  e.name = "イベント" + std::to_string(seed);
  e.startByte = static_cast<std::uint8_t>(0x22);
  e.conditionVariable = 2000000 + seed;
  e.conditionValue = -seed;
  e.optionByte1 = 7;
  e.optionByte2 = 9;
  e.commands = {MakeCommand(121, 0, {seed, 1, 2}), MakeCommand(101, 0, {}, {"text"}),
                MakeCommand(0)};
  // The reader turns the last command of a list into an end mark with the argument -1, whatever
  // was stored, so the expected record has to hold that as well.
  e.commands[2].args = {-1};
  e.byteList = {1, 2, 3};
  e.byteListText = "bytes";
  // The last of the eleven entries differs from the rest, so a read that stops one short or shifts
  // by one is noticed.
  e.textList.assign(11, "t");
  e.textList[10] = "last";
  e.settingBytes.assign(10, 4);
  e.textLists.assign(10, {"a", "b"});
  e.numberLists.assign(10, {1, -2, 3});
  e.valueList = {5, 4, 3, 2, 1};
  e.slotNumber = 3;
  for (std::size_t i = 0; i < e.slotTexts.size(); ++i) e.slotTexts[i] = "slot" + std::to_string(i);
  e.sectionText = "section";
  e.returnValueText = "return";
  e.returnValueId = 12;
  return e;
}

// Compares just the fields stored whatever the last section is. Those of the later sections depend
// on the options the file was written with, so the tests that need them compare them on their own.
// The size is asserted before the loop because the loop indexes both command lists; a failure
// there leaves this helper, not the calling test.
void ExpectSameRecord(const CommonEvent& read, const CommonEvent& e) {
  EXPECT_EQ(read.name, e.name);
  EXPECT_EQ(read.startByte, e.startByte);
  EXPECT_EQ(read.conditionVariable, e.conditionVariable);
  EXPECT_EQ(read.conditionValue, e.conditionValue);
  EXPECT_EQ(read.optionByte1, e.optionByte1);
  EXPECT_EQ(read.optionByte2, e.optionByte2);
  ASSERT_EQ(read.commands.size(), e.commands.size());
  for (std::size_t i = 0; i < e.commands.size(); ++i) {
    EXPECT_EQ(read.commands[i].args, e.commands[i].args);
    EXPECT_EQ(read.commands[i].stringArgs, e.commands[i].stringArgs);
  }
  EXPECT_EQ(read.byteList, e.byteList);
  EXPECT_EQ(read.byteListText, e.byteListText);
}

class CommonEventFileTest : public ::testing::Test {
 protected:
  CommonEventList list;
  NoticeRecorder recorder;
};

TEST_F(CommonEventFileTest, EveryFormatReadsBackTheSameRecords) {
  const std::vector<CommonEvent> events = {FullEvent(1), FullEvent(2), FullEvent(3)};
  // Format and trailer bytes vary independently, giving 15 pairs. All of them read into the same
  // list, so each read must also replace what the previous one left.
  for (std::uint8_t format : {0x8F, 0x90, 0x91, 0xC9, 0xCA}) {
    for (std::uint8_t trailer : {0x8F, 0x90, 0x91}) {
      CommonEventFileOptions options;
      options.formatByte = format;
      options.trailerByte = trailer;
      auto image = WriteCommonEventFileImage(events, options);
      ASSERT_EQ(ReadCommonEventImage(image, "CommonEvent.dat", list), 1) << int(format);
      ASSERT_EQ(list.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].id, static_cast<std::int32_t>(i));
        ExpectSameRecord(list[i], events[i]);
        EXPECT_EQ(list[i].textLists, events[i].textLists);
        EXPECT_EQ(list[i].numberLists, events[i].numberLists);
        EXPECT_EQ(list[i].slotTexts, events[i].slotTexts);
        EXPECT_EQ(list[i].returnValueText, "return");
        EXPECT_EQ(list[i].returnValueId, 12);
      }
    }
  }
  EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(CommonEventFileTest, EachSectionLevelKeepsTheConstructionValuesAfterIt) {
  const CommonEvent e = FullEvent(4);
  const CommonEvent fresh;
  // A file may stop after any of five sections, and fields of the missing ones must equal those of
  // a newly built event. With last = 3 the text list, value list and slot texts come from the
  // file, while the section text stays empty and the return value id stays -1.
  for (int last = 1; last <= 5; ++last) {
    CommonEventFileOptions options;
    options.lastSection = last;
    auto image = WriteCommonEventFileImage({e}, options);
    CommonEventList read;
    ASSERT_EQ(ReadCommonEventImage(image, "c", read), 1) << last;
    ExpectSameRecord(read[0], e);
    EXPECT_EQ(read[0].textList, last >= 2 ? e.textList : fresh.textList) << last;
    EXPECT_EQ(read[0].valueList, last >= 2 ? e.valueList : fresh.valueList) << last;
    EXPECT_EQ(read[0].slotTexts, last >= 3 ? e.slotTexts : fresh.slotTexts) << last;
    EXPECT_EQ(read[0].sectionText, last >= 4 ? e.sectionText : "") << last;
    EXPECT_EQ(read[0].returnValueId, last >= 5 ? 12 : -1) << last;
  }
  EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(CommonEventFileTest, AnUnknownLevelByteShowsTheVersionMessageAndLoadingGoesOn) {
  const std::vector<CommonEvent> events = {FullEvent(1), FullEvent(2)};
  CommonEventFileOptions options;
  options.lastSection = 2;
  auto image = WriteCommonEventFileImage(events, options);
  // The first record's level byte after section 2 becomes 0x93.
  DataBytes first;
  WriteCommonEventRecord(first, events[0], 2);
  // Records start at byte 15, after the header, and a record written up to section 2 ends with its
  // level byte. The assertion below confirms the offset before the byte is changed.
  const std::size_t at = 15 + first.size() - 1;
  ASSERT_EQ(image[at], 0x8F);
  image[at] = 0x93;
  ASSERT_EQ(ReadCommonEventImage(image, "c", list), 1);
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].first, "読み込み失敗");
  // The second record comes out whole only if the reader resumes exactly behind the unknown byte.
  ExpectSameRecord(list[1], events[1]);
}

// The single command is also the last one, so it becomes the end mark and its code 101 is lost.
TEST_F(CommonEventFileTest, AOneLineListEndsAtOnce) {
  CommonEvent e;
  e.commands = {MakeCommand(101, 0, {}, {"never shown"})};
  auto image = WriteCommonEventFileImage({e});
  ASSERT_EQ(ReadCommonEventImage(image, "c", list), 1);
  EXPECT_EQ(list[0].commands[0].code(), -1);
}

TEST_F(CommonEventFileTest, RecordsKeepTheirAddressesWhileTheListGrows) {
  auto image = WriteCommonEventFileImage({FullEvent(1), FullEvent(2)});
  ASSERT_EQ(ReadCommonEventImage(image, "c", list), 1);
  const CommonEvent* first = &list[0];
  const CommonEvent* second = &list[1];
  // Pointers to records must survive both growth to 5000 and a new read that shrinks the list back
  // to two. A container that moves its elements when it grows would break this.
  list.Resize(5000);
  EXPECT_EQ(&list[1], second);
  EXPECT_EQ(&list[0], first);
  ASSERT_EQ(ReadCommonEventImage(image, "c", list), 1);
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(&list[1], second);
  EXPECT_EQ(list[1].commands[0].code(), 121);
}

// Byte offset of the first record's command count.
std::size_t CommandCountOffset(const CommonEvent& e) {
  // The terms follow the record's layout from the 15 header bytes to the name and its closing
  // zero. Those between header and name length add up to 16, which is why the cases below find the
  // name length at 15 + 16. For FullEvent(1), whose name takes 13 bytes in UTF-8, the result is
  // 49.
  return 15 + 1 + 4 + 1 + 4 + 4 + 1 + 1 + 4 + e.name.size() + 1;
}

TEST_F(CommonEventFileTest, BrokenFilesAreRefusedWithTheDamagedMessage) {
  const CommonEvent e = FullEvent(1);
  const std::size_t count = CommandCountOffset(e);
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Numbers are stored lowest byte first, so 0x01, 0x02 makes a name length of 513, just over the
  // limit. Each patch overwrites bytes in place and leaves the file's size alone.
  const Case cases[] = {
      {"zero lead byte", 15, {0}},
      {"command count 0", count, {0, 0, 0, 0}},
      {"negative command count", count, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"negative name length", 15 + 16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"name over 512 bytes", 15 + 16, {0x01, 0x02, 0, 0}},
      {"event count beyond the file", 11, {0x00, 0x00, 0x10, 0x00}},
  };
  for (const Case& c : cases) {
    NoticeRecorder local;
    auto image = WriteCommonEventFileImage({e});
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(image, "Data/BasicData/CommonEvent.dat", read), 0) << c.what;
    // For the oversized event count only the refusal is checked, not the message.
    if (std::string(c.what) != "event count beyond the file") {
      ASSERT_EQ(local.notices.size(), 1u) << c.what;
      EXPECT_EQ(local.notices[0].second,
                "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。");
      EXPECT_EQ(local.notices[0].first, "Error");
    }
  }
}

TEST_F(CommonEventFileTest, OverlongTextsInLaterSectionsAreBroken) {
  struct Case {
    const char* what;
    void (*spoil)(CommonEvent&);
  };
  const Case cases[] = {
      {"text list entry", [](CommonEvent& e) { e.textList[3] = std::string(512, 'a'); }},
      {"slot text", [](CommonEvent& e) { e.slotTexts[99] = std::string(256, 'a'); }},
      {"section text", [](CommonEvent& e) { e.sectionText = std::string(2048, 'a'); }},
  };
  for (const Case& c : cases) {
    CommonEvent e = FullEvent(1);
    // The unspoiled event is read first, so the later refusal can only come from the one text made
    // too long.
    auto image = WriteCommonEventFileImage({e});
    CommonEventList good;
    EXPECT_EQ(ReadCommonEventImage(image, "c", good), 1) << c.what;
    c.spoil(e);
    image = WriteCommonEventFileImage({e});
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(image, "c", read), 0) << c.what;
  }
}

TEST_F(CommonEventFileTest, NamesMustFitTheirLimitAlsoAfterConversion) {
  // Every code-page byte becomes three UTF-8 bytes, as kana do.
  GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string&) {
    std::string out;
    for (char c : text) out += std::string(3, c);
    return out;
  };
  CommonEventFileOptions options;
  options.utf8 = false;
  for (std::size_t length : {170u, 171u}) {  // 3 x 170 + 1 = 511 fits, 3 x 171 + 1 does not
    CommonEvent e = FullEvent(1);
    e.name = std::string(length, 'k');
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(WriteCommonEventFileImage({e}, options), "c", read),
              length == 170u ? 1 : 0)
        << length;
  }
}

TEST_F(CommonEventFileTest, EveryTruncationIsRefused) {
  const auto whole = WriteCommonEventFileImage({FullEvent(1), FullEvent(2)});
  // The longest cut lacks only the trailer byte, so even a file whose records are all complete is
  // refused without it.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> image(whole.begin(), whole.begin() + size);
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(image, "c", read), 0) << size;
  }
}

TEST_F(CommonEventFileTest, WrongFormatOrTrailerGivesZeroWithTheDamagedMessage) {
  for (int which = 0; which < 2; ++which) {
    NoticeRecorder local;
    auto image = WriteCommonEventFileImage({FullEvent(1)});
    (which == 0 ? image[10] : image.back()) = 0x92;
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(image, "c", read), 0);
    EXPECT_EQ(read.size(), which == 0 ? 0u : 1u);  // the trailer case keeps the events read
    ASSERT_EQ(local.notices.size(), 1u) << which;
    EXPECT_EQ(local.notices[0].second, "コモンイベントファイル \"c\"が破損しています。");
  }
}

TEST_F(CommonEventFileTest, ZeroFilledOrNoiseFilesGetTheDamagedMessage) {
  // The same message a file cut short gets, whatever the damage looks like.
  const auto whole = WriteCommonEventFileImage({FullEvent(1)});
  std::vector<std::uint8_t> noise(4096);
  // A fixed start value gives the same noise on every run; the unsigned arithmetic wraps around by
  // definition.
  std::uint32_t state = 12345;
  for (auto& b : noise) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  // The cut at 40 bytes falls inside the first record's name, which begins at byte 35.
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"zeros", std::vector<std::uint8_t>(4096, 0)},
      {"noise", noise},
      {"cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 40)},
  };
  for (const auto& c : cases) {
    NoticeRecorder local;
    CommonEventList read;
    EXPECT_EQ(ReadCommonEventImage(c.image, "Data/BasicData/CommonEvent.dat", read), 0) << c.what;
    ASSERT_EQ(local.notices.size(), 1u) << c.what;
    EXPECT_EQ(local.notices[0].second,
              "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。");
  }
}

TEST_F(CommonEventFileTest, SeededFilesAreRestoredAndCheckedByTheirChecksum) {
  for (bool scrambled : {false, true}) {
    NoticeRecorder local;
    CommonEventFileOptions options;
    options.seeds = {1, 2, 3};
    options.scrambled = scrambled;
    auto image = WriteCommonEventFileImage({FullEvent(1)}, options);
    CommonEventList read;
    ASSERT_EQ(ReadCommonEventImage(image, "c", read), 1) << scrambled;
    ExpectSameRecord(read[0], FullEvent(1));
    // Trailing bytes are outside the checksum.
    image.push_back(0x55);
    EXPECT_EQ(ReadCommonEventImage(image, "c", read), 1) << scrambled;
    EXPECT_TRUE(local.endCodes.empty());
    // A wrong checksum is a broken file: renamed, reported, and the program ends.
    image[2] ^= 1;
    EXPECT_EQ(ReadCommonEventImage(image, "c", read), 0) << scrambled;
    // Comparing the whole vector also proves that the program end was requested once, not
    // repeatedly.
    EXPECT_EQ(local.endCodes, std::vector<int>{1}) << scrambled;
  }
}

TEST_F(CommonEventFileTest, MissingFileShowsTheReadErrorAndKeepsTheEvents) {
  GetDataServices().loadFile = [](const std::string&, std::vector<std::uint8_t>&) {
    return false;
  };
  // This sets the size of the global list, which is where ReadCommonEventFile puts its events. It
  // is set back to 0 at the end because the list outlives the test.
  SetCommonEventCount(2);
  EXPECT_EQ(ReadCommonEventFile("BasicData/CommonEvent.dat"), 0);
  EXPECT_EQ(CommonEvents().size(), 2u);
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].second, "コモンイベントデータの読み込みに失敗しました");
  EXPECT_EQ(recorder.notices[0].first, "読み込みエラー");
  SetCommonEventCount(0);
}

TEST_F(CommonEventFileTest, InsertedFilesGrowOrOverwriteTheList) {
  auto file = WriteCommonInsertImage({FullEvent(7), FullEvent(8), FullEvent(9)});
  list.Resize(5);
  list[4].name = "kept";
  // Placing three events at 10 in a list of five grows it to 13, with 5 to 9 filled by fresh
  // events.
  EXPECT_EQ(InsertCommonEventImage(file, 10, list), 3);
  ASSERT_EQ(list.size(), 13u);
  EXPECT_EQ(list[4].name, "kept");
  EXPECT_EQ(list[7].name, "");  // fresh events fill the gap
  EXPECT_EQ(list[7].id, 7);
  EXPECT_EQ(list[10].id, 10);
  ExpectSameRecord(list[12], FullEvent(9));

  // Places 2 to 4 already exist, so they are overwritten, including the one named "kept", and the
  // size stays 13. Ids follow the place in the list, not the file.
  EXPECT_EQ(InsertCommonEventImage(file, 2, list), 3);
  EXPECT_EQ(list.size(), 13u);
  ExpectSameRecord(list[2], FullEvent(7));
  EXPECT_EQ(list[4].id, 4);
}

TEST_F(CommonEventFileTest, InsertedFilesWithoutAValidMagicOrPlaceChangeNothing) {
  auto file = WriteCommonInsertImage({FullEvent(1)});
  list.Resize(2);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
    std::int32_t first;
  };
  auto badMagic = file;
  badMagic[0] = 0x6E;
  // Places run from 0 to kMaxCommonEvents - 1, so the last case is the first one out of range. A
  // refusal must come before the list is resized, hence the size check.
  const Case cases[] = {
      {"magic", badMagic, 0},
      {"empty file", {}, 0},
      {"negative place", file, -1},
      {"place beyond the largest list", file, kMaxCommonEvents},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsertCommonEventImage(c.image, c.first, list), -1) << c.what;
    EXPECT_EQ(list.size(), 2u) << c.what;
  }
}

TEST_F(CommonEventFileTest, CodePageFilesAreConverted) {
  // The brackets make the conversion visible: the name gains them once on each path, whether the
  // file is read whole or inserted.
  GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string&) {
    return "[" + text + "]";
  };
  CommonEvent e = FullEvent(1);
  e.name = "abc";
  CommonEventFileOptions options;
  options.utf8 = false;
  auto image = WriteCommonEventFileImage({e}, options);
  ASSERT_EQ(ReadCommonEventImage(image, "c", list), 1);
  EXPECT_EQ(list[0].name, "[abc]");
  auto inserted = WriteCommonInsertImage({e}, false);
  ASSERT_EQ(InsertCommonEventImage(inserted, 0, list), 1);
  EXPECT_EQ(list[0].name, "[abc]");
}

}  // namespace

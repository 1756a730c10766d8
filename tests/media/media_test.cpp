// SPDX-License-Identifier: MIT
// The committed media: every header field, the click's shape, and the loading rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/media.h"
#include "tests/scripted/scripted_platform.h"

#ifdef TASTOMAT_MEDIA_IN_QT_RESOURCE
#include <QFile>

#include "platform/qt/qt_media.h"
#endif

namespace tastomat {
namespace {

// The file as committed in media/, which the program carries byte for byte.
std::vector<std::uint8_t> committed(std::string_view name) {
  // The directory comes from the TASTOMAT_MEDIA_DIR build macro, and binary mode keeps the bytes
  // as stored. A file that cannot be opened yields an empty vector, so the size checks below fail
  // instead of reading anything.
  std::ifstream in(std::string(TASTOMAT_MEDIA_DIR "/") + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number by walking from the highest byte down and shifting each one in. For
// the bytes 22 56 00 00 at offset 24, it gets 0, 0, 0x56, then 0x5622 = 22050. It does not check
// bounds, so callers keep offset + size inside bytes, and size must be at most 4.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = (value << 8) | bytes[offset + i];
  }
  return value;
}

// Copies exactly size raw bytes, NULs included, so a tag needs no terminator.
std::string tagAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), size);
}

// One header field: a text tag when 'tag' is set, otherwise a little-endian number.
struct Field {
  std::size_t offset;
  std::size_t size;
  // When this is non-null, value is not looked at; the tables put 0 there.
  const char* tag;
  std::uint32_t value;
};

void expectFields(std::span<const std::uint8_t> bytes, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE("offset " + std::to_string(f.offset));
    // A short file stops this helper here rather than reading past its end; the rest of the fields
    // are then not checked.
    ASSERT_LE(f.offset + f.size, bytes.size());
    if (f.tag != nullptr) {
      EXPECT_EQ(tagAt(bytes, f.offset, f.size), f.tag);
    } else {
      EXPECT_EQ(le(bytes, f.offset, f.size), f.value);
    }
  }
}

TEST(ClickWave, HeaderFieldsAndSize) {
  const auto wav = committed(clickWave);
  // 1404 bytes is a 44-byte header plus 1360 data bytes. The RIFF size 1396 is 1404 - 8, and the
  // byte rate 44100 is 22050 samples × 2 bytes (one channel, 16 bits).
  EXPECT_EQ(wav.size(), 1404u);
  expectFields(wav, {
                        {0, 4, "RIFF", 0},
                        {4, 4, nullptr, 1396},
                        {8, 4, "WAVE", 0},
                        {12, 4, "fmt ", 0},
                        {16, 4, nullptr, 16},
                        {20, 2, nullptr, 1},
                        {22, 2, nullptr, 1},
                        {24, 4, nullptr, 22050},
                        {28, 4, nullptr, 44100},
                        {32, 2, nullptr, 2},
                        {34, 2, nullptr, 16},
                        {36, 4, "data", 0},
                        {40, 4, nullptr, 1360},
                    });
}

TEST(ClickWave, IsAShortQuietClick) {
  const auto wav = committed(clickWave);
  ASSERT_EQ(wav.size(), 1404u);
  std::vector<int> samples;
  // The samples start right after the 44-byte header. The int16_t cast restores the sign, and 1360
  // / 2 gives the 680 checked next.
  for (std::size_t offset = 44; offset < wav.size(); offset += 2) {
    samples.push_back(static_cast<std::int16_t>(le(wav, offset, 2)));
  }
  ASSERT_EQ(samples.size(), 680u);
  int peak = 0;
  std::size_t peakAt = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > peak) {
      peak = std::abs(samples[i]);
      peakAt = i;
    }
  }
  // Integer division makes the bounds 2293 and 3604, that is 7 % to 11 % of full scale.
  EXPECT_GE(peak, 32768 * 7 / 100);
  EXPECT_LE(peak, 32768 * 11 / 100);
  // A click: loud at once, then dying away; it starts and ends without a jump.
  EXPECT_LT(peakAt, 680u / 8);
  EXPECT_LT(std::abs(samples.front()), peak / 2);
  EXPECT_EQ(samples.back(), 0);
}

TEST(LogoBitmap, HeaderFieldsAndSize) {
  const auto bmp = committed(logoBitmap);
  // Each row is 140 × 3 = 420 bytes, already a multiple of 4, so 59 rows take 24780 bytes, and 54
  // + 24780 = 24834.
  EXPECT_EQ(bmp.size(), 24834u);
  expectFields(bmp, {
                        {0, 2, "BM", 0},
                        {2, 4, nullptr, 24834},
                        {6, 2, nullptr, 0},
                        {8, 2, nullptr, 0},
                        {10, 4, nullptr, 54},
                        {14, 4, nullptr, 40},
                        {18, 4, nullptr, 140},
                        {22, 4, nullptr, 59},
                        {26, 2, nullptr, 1},
                        {28, 2, nullptr, 24},
                        {30, 4, nullptr, 0},
                        {34, 4, nullptr, 24780},
                        {38, 4, nullptr, 2835},
                        {42, 4, nullptr, 2835},
                        {46, 4, nullptr, 0},
                        {50, 4, nullptr, 0},
                    });
}

TEST(LogoBitmap, WhiteBackgroundWithDarkKeys) {
  const auto bmp = committed(logoBitmap);
  ASSERT_EQ(bmp.size(), 24834u);
  auto pixel = [&](int x, int yFromTop) {
    // Rows are stored bottom-up, so top row 0 is stored row 58. Thus pixel(0, 0) starts at 54 + 58
    // × 420 = 24414, and pixel(139, 58) starts at 54 + 417 = 471. The three bytes come in the
    // file's order, blue, green, red.
    const std::size_t at = 54 + static_cast<std::size_t>(58 - yFromTop) * 420 + x * 3;
    return std::vector<int>{bmp[at], bmp[at + 1], bmp[at + 2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(139, 58), (std::vector<int>{255, 255, 255}));
  int dark = 0;
  for (int y = 0; y < 59; ++y) {
    for (int x = 0; x < 140; ++x) {
      const auto p = pixel(x, y);
      // A pixel counts as dark only when all three channels are below 120.
      dark += (p[0] < 120 && p[1] < 120 && p[2] < 120) ? 1 : 0;
    }
  }
  // Eight keys of about 15 x 11 pixels make up most of the dark area.
  EXPECT_GT(dark, 8 * 100);
  // The upper bound is 140 × 59 / 4 = 2065 pixels, a quarter of the image.
  EXPECT_LT(dark, 140 * 59 / 4);
}

TEST(ProgramIcon, Is47By37TwentyFourBitBottomUp) {
  const auto bmp = committed(programIcon);
  // Rows are padded up to a multiple of 4: 141 bytes become 144, so the file should be 54 + 144 ×
  // 37 = 5382 bytes.
  const std::uint32_t rowBytes = (47 * 3 + 3) & ~3u;
  EXPECT_EQ(bmp.size(), 54 + rowBytes * 37);
  // The size field at offset 2 is compared with the file's real length, so this checks that the
  // two agree rather than a fixed number.
  expectFields(bmp, {
                        {0, 2, "BM", 0},
                        {2, 4, nullptr, static_cast<std::uint32_t>(bmp.size())},
                        {10, 4, nullptr, 54},
                        {14, 4, nullptr, 40},
                        {18, 4, nullptr, 47},
                        {22, 4, nullptr, 37},
                        {26, 2, nullptr, 1},
                        {28, 2, nullptr, 24},
                        {30, 4, nullptr, 0},
                        {34, 4, nullptr, rowBytes * 37},
                    });
}

#ifdef TASTOMAT_MEDIA_IN_QT_RESOURCE
// Each name the program asks the platform for reaches the committed file.
TEST(MediaResource, CarriesEachCommittedFileUnderItsName) {
  for (const std::string_view name : {clickWave, logoBitmap, programIcon}) {
    SCOPED_TRACE(std::string(name));
    // mediaPath turns the name the program uses into the path QFile opens. The bytes read there
    // must match the committed file exactly.
    QFile file(mediaPath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), committed(name));
  }
}
#endif

TEST(LoadLogo, DecodesTheLogoAsImageZero) {
  test::ScriptedPlatform platform;
  loadLogo(platform);
  // The scripted platform records each call; the logo is decoded into image slot 0.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"loadImage 0 logo.bmp"}));
}

TEST(LoadLogo, AFailedDecodeIsNotReported) {
  test::ScriptedPlatform platform;
  // A decode that fails leaves the same single call and adds no report.
  platform.imagesLoad = false;
  loadLogo(platform);
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"loadImage 0 logo.bmp"}));
}

// The start-up rule and what a later playClick does, for each combination of
// a working sound system and the settings switch.
TEST(ClickSoundRules, StartThenPlay) {
  struct Case {
    bool soundStarts;
    bool enabled;
    // Expected soundReady after start. It is true only when the sound system starts and the switch
    // is on.
    bool readyAfterStart;
    std::vector<std::string> startCalls;
    std::vector<std::string> playCalls;
  };
  const std::vector<Case> cases = {
      {true, true, true, {"startSound -> 1", "loadSound 0 click.wav"}, {"playSound 0"}},
      {false, true, false, {"startSound -> 0"}, {}},
      {true, false, false, {"startSound -> 1"}, {}},
      {false, false, false, {"startSound -> 0"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("sound starts ") + (c.soundStarts ? "yes" : "no") + ", enabled " +
                 std::to_string(c.enabled));
    test::ScriptedPlatform platform;
    platform.soundStarts = c.soundStarts;
    ClickSound click;
    click.clickSoundEnabled = c.enabled;
    // The click is loaded only in the case where both hold. Otherwise only startSound is called.
    startClickSound(platform, click);
    EXPECT_EQ(click.soundReady, c.readyAfterStart);
    EXPECT_EQ(platform.calls, c.startCalls);
    // Clearing the calls here keeps the start-up calls out of what playClick is checked against.
    platform.calls.clear();
    playClick(platform, click);
    EXPECT_EQ(platform.calls, c.playCalls);
  }
}

TEST(ClickSoundRules, PlayNeedsBothFlags) {
  for (bool ready : {false, true}) {
    for (bool enabled : {false, true}) {
      test::ScriptedPlatform platform;
      // Exactly one play call is expected, and only when both flags are set.
      playClick(platform, ClickSound{ready, enabled});
      EXPECT_EQ(platform.calls.size(), ready && enabled ? 1u : 0u)
          << "ready " << ready << " enabled " << enabled;
    }
  }
}

}  // namespace
}  // namespace tastomat

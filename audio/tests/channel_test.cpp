// Channel-name parsing and the category a channel name implies.
#include "brenvoria/audio/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace brv::audio {
namespace {

// Bgm and Voice match any case after trimming white space. "se", then optional underscores, an
// optional plus and decimal digits up to 4294967295, gives that Se slot; bare "se" is slot 0.
// Every other name, blank or out of range, becomes Named with the untrimmed text.
TEST(AudioChannelParse, Names) {
  struct Case {
    std::string name;
    AudioChannel expected;
  };
  const Case cases[] = {
      {"bgm", AudioChannel::bgm()},
      {"  BGM\t", AudioChannel::bgm()},
      {"Voice", AudioChannel::voice()},
      {"se", AudioChannel::se(0)},
      {" SE ", AudioChannel::se(0)},
      {"se1", AudioChannel::se(1)},
      {"se_12", AudioChannel::se(12)},
      {"SE___7", AudioChannel::se(7)},
      {"se+5", AudioChannel::se(5)},
      {"se_+005", AudioChannel::se(5)},
      {"se4294967295", AudioChannel::se(4294967295u)},
      // Unicode white space around the name is trimmed too (U+3000 ideographic space).
      {"\xE3\x80\x80se_3", AudioChannel::se(3)},
      // Everything else is Named with the text exactly as given.
      {"se_", AudioChannel::named("se_")},
      {"se4294967296", AudioChannel::named("se4294967296")},
      {"se-1", AudioChannel::named("se-1")},
      {"se_+", AudioChannel::named("se_+")},
      {"se1a", AudioChannel::named("se1a")},
      {"se 1", AudioChannel::named("se 1")},
      {" Ambient ", AudioChannel::named(" Ambient ")},
      {"bgm2", AudioChannel::named("bgm2")},
      {"", AudioChannel::named("")},
  };
  // The streamed name identifies which table row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(AudioChannel::parse(c.name), c.expected) << "name '" << c.name << "'";
  }
}

// Channels compare and hash by kind first, then payload. Named("bgm") is not Bgm, Named text is
// case sensitive, and a parsed "SE_1" finds se(1) in the set.
TEST(AudioChannelParse, EqualityAndHashFollowVariantAndPayload) {
  EXPECT_NE(AudioChannel::se(0), AudioChannel::se(1));
  EXPECT_NE(AudioChannel::named("bgm"), AudioChannel::bgm());
  EXPECT_NE(AudioChannel::named("Amb"), AudioChannel::named("amb"));
  std::unordered_set<AudioChannel> set{AudioChannel::bgm(), AudioChannel::voice(), AudioChannel::se(0),
                                       AudioChannel::se(1), AudioChannel::named("x")};
  // All five members are distinct under the hash and equality.
  EXPECT_EQ(set.size(), 5u);
  EXPECT_TRUE(set.contains(AudioChannel::parse("SE_1")));
  EXPECT_FALSE(set.contains(AudioChannel::named("X")));
}

// category_for_channel_name ignores case but does not trim, so " bgm" falls through to Effects,
// while "CharaVOICE2" maps to Voice. category_slot gives 0, 1 and 2 for Music, Effects and Voice;
// an out-of-range value also yields 2.
TEST(AudioCategoryTest, FromChannelNameAndSlot) {
  EXPECT_EQ(category_for_channel_name("bgm"), AudioCategory::Music);
  EXPECT_EQ(category_for_channel_name("BgM"), AudioCategory::Music);
  EXPECT_EQ(category_for_channel_name(" bgm"), AudioCategory::Effects);  // not trimmed
  EXPECT_EQ(category_for_channel_name("CharaVOICE2"), AudioCategory::Voice);
  EXPECT_EQ(category_for_channel_name("se_1"), AudioCategory::Effects);
  EXPECT_EQ(category_slot(AudioCategory::Music), 0u);
  EXPECT_EQ(category_slot(AudioCategory::Effects), 1u);
  EXPECT_EQ(category_slot(AudioCategory::Voice), 2u);
  EXPECT_EQ(category_slot(static_cast<AudioCategory>(200)), 2u);
}

}  // namespace
}  // namespace brv::audio

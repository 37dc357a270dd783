// How the tool decides between an audio container and raw PCM, and between
// a WAV and a raw output: by the first bytes of stdin and by file names.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/audio_input.h"
#include "tools/commands.h"
#include "tools/stdin_relay.h"

namespace quorvel::tool {
namespace {

using namespace std::string_literals;

struct Head {
  const char* name;
  friend void PrintTo(const Head& row, std::ostream* os) { *os << row.name; }
  std::string bytes;
  bool container;
};

class StdinSignature : public ::testing::TestWithParam<Head> {};

TEST_P(StdinSignature, TellsContainersFromRawPcm) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(LooksLikeAudioContainer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            GetParam().container);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, StdinSignature,
    ::testing::Values(Head{"Wav", "RIFF\x24\x00\x00\x00WAVE"s, true},
                      Head{"WavBigEndian", "RIFX....WAVE"s, true},
                      Head{"Rf64", "RF64\xff\xff\xff\xffWAVE"s, true},
                      Head{"Aiff", "FORM\0\0\0\0AIFF"s, true}, Head{"Au", ".snd\0\0\0\x18"s, true},
                      Head{"Caf", "caff\0\x01\0\0"s, true}, Head{"Flac", "fLaC\0\0\0\x22"s, true},
                      Head{"Ogg", "OggS\0\x02"s, true},
                      Head{"RawSilence", std::string(12, '\0'), false},
                      Head{"RawSpeechLike", "\x10\x02\xf0\xfd\x33\x01"s, false},
                      Head{"CaseMatters", "riff....wave"s, false},
                      Head{"TooShortForASignature", "RIF"s, false}, Head{"Nothing", ""s, false}),
    [](const ::testing::TestParamInfo<Head>& info) { return info.param.name; });

struct Name {
  const char* name;
  friend void PrintTo(const Name& row, std::ostream* os) { *os << row.name; }
  std::string path;
  bool raw;
};

class RawPcmName : public ::testing::TestWithParam<Name> {};

TEST_P(RawPcmName, RawNamesMeanRawPcmInAndOut) {
  EXPECT_EQ(NamesRawPcm(GetParam().path), GetParam().raw);
  // Output: WAV for every other name; stdout is raw unless --wav asks.
  EXPECT_EQ(WantsWav(GetParam().path, false), !GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RawPcmName,
    ::testing::Values(Name{"Raw", "speech.raw", true}, Name{"Pcm", "dir/speech.pcm", true},
                      Name{"S16", "speech.s16", true}, Name{"UpperCase", "SPEECH.RAW", true},
                      Name{"Wav", "speech.wav", false}, Name{"NoExtension", "speech", false},
                      Name{"DotInFolderOnly", "takes.raw/speech", false},
                      Name{"RawInsideName", "speech.raw.wav", false}),
    [](const ::testing::TestParamInfo<Name>& info) { return info.param.name; });

TEST(WantsWav, StdoutIsRawUnlessAsked) {
  EXPECT_FALSE(WantsWav("-", false));
  EXPECT_TRUE(WantsWav("-", true));
  // A name decides by itself; --wav only concerns stdout.
  EXPECT_FALSE(WantsWav("out.raw", true));
}

}  // namespace
}  // namespace quorvel::tool

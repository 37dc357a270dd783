// What the tool makes of first bytes and of input names: the kind of file
// a head starts like, and raw PCM by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/audio_input.h"
#include "convert/signatures.h"

namespace quorvel::tool {
namespace {

using namespace std::string_literals;

// Checks two independent guesses about an input: SignatureOf judges its first bytes, and
// NamesRawPcm judges its path alone. Both are called directly on table rows, without opening a
// file. A head that matches no known kind gives an empty string.
struct Head {
  const char* name;
  friend void PrintTo(const Head& row, std::ostream* os) { *os << row.name; }
  std::string bytes;
  std::string kind;  // what a message calls it; "" for none
};

class Signature : public ::testing::TestWithParam<Head> {};

TEST_P(Signature, NamesTheKindOfFileItStartsLike) {
  const std::string& bytes = GetParam().bytes;
  // The length is passed along with the pointer because many heads contain zero bytes.
  EXPECT_EQ(SignatureOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            GetParam().kind);
}

// The s suffix keeps bytes after an embedded zero; a plain literal would end at the first one,
// leaving just FORM in the Aiff row. CaseMatters starts with the same four letters as the W64 row,
// so riff alone must not be enough to name a kind.
INSTANTIATE_TEST_SUITE_P(
    Heads, Signature,
    ::testing::Values(
        Head{"Wav", "RIFF\x24\x00\x00\x00WAVE"s, "a WAV"},
        Head{"WavBigEndian", "RIFX....WAVE"s, "a WAV"},
        Head{"Rf64", "RF64\xff\xff\xff\xffWAVE"s, "a WAV"},
        Head{"W64", "riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb"s, "a W64"},
        Head{"Aiff", "FORM\0\0\0\0AIFF"s, "an AIFF"}, Head{"Au", ".snd\0\0\0\x18"s, "an AU"},
        Head{"Caf", "caff\0\x01\0\0"s, "a CAF"}, Head{"Flac", "fLaC\0\0\0\x22"s, "a FLAC"},
        Head{"Ogg", "OggS\0\x02"s, "an Ogg"}, Head{"Mp3WithTag", "ID3\x04\0\0"s, "an MP3"},
        Head{"Mp3Frame", "\xff\xfb\x90\x64"s, "an MP3"},
        Head{"Sphere", "NIST_1A\n   1024\n"s, "a SPHERE"},
        Head{"Voc", "Creative Voice File\x1a"s, "a VOC"},
        Head{"RawSilence", std::string(12, '\0'), ""},
        Head{"RawSpeechLike", "\x10\x02\xf0\xfd\x33\x01"s, ""},
        Head{"CaseMatters", "riff....wave"s, ""}, Head{"TooShortForASignature", "RIF"s, ""},
        Head{"Nothing", ""s, ""}),
    [](const ::testing::TestParamInfo<Head>& info) { return info.param.name; });

struct Name {
  const char* name;
  friend void PrintTo(const Name& row, std::ostream* os) { *os << row.name; }
  std::string path;
  bool raw;
};

class RawPcmName : public ::testing::TestWithParam<Name> {};

// The paths need not exist, since the answer rests on the name only.
TEST_P(RawPcmName, RawNamesMeanRawPcm) { EXPECT_EQ(NamesRawPcm(GetParam().path), GetParam().raw); }

// Only the last extension of the last path component counts, in either case: SPEECH.RAW is raw,
// while speech.raw.wav and takes.raw/speech are not.
INSTANTIATE_TEST_SUITE_P(
    Names, RawPcmName,
    ::testing::Values(Name{"Raw", "speech.raw", true}, Name{"Pcm", "dir/speech.pcm", true},
                      Name{"S16", "speech.s16", true}, Name{"UpperCase", "SPEECH.RAW", true},
                      Name{"Wav", "speech.wav", false}, Name{"NoExtension", "speech", false},
                      Name{"DotInFolderOnly", "takes.raw/speech", false},
                      Name{"RawInsideName", "speech.raw.wav", false}),
    [](const ::testing::TestParamInfo<Name>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::tool

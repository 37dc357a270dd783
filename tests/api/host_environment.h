// The library as a host meets it, for tests that run unchanged on Linux and
// on Windows (under Wine): the library loaded at run time with its functions
// looked up by name, a registry of the test's own, and the test language
// libraries. Linux: host_environment_linux.cc; Windows:
// tests/wine/host_environment_win32.cc.
#ifndef QUORVEL_TESTS_API_HOST_ENVIRONMENT_H
#define QUORVEL_TESTS_API_HOST_ENVIRONMENT_H

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/quorvel.h"

namespace quorvel::test {

struct QuorvelFunctions {
  decltype(&QVOpenCodec2) OpenCodec2 = nullptr;
  decltype(&QVCloseCodec) CloseCodec = nullptr;
  decltype(&QVGetNumberOfFlavors) GetNumberOfFlavors = nullptr;
  decltype(&QVGetFlavorProperty) GetFlavorProperty = nullptr;
  decltype(&QVSetFlavor) SetFlavor = nullptr;
  decltype(&QVInitDecoder) InitDecoder = nullptr;
  decltype(&QVDecode) Decode = nullptr;
  decltype(&QVFreeDecoder) FreeDecoder = nullptr;
  decltype(&QVInitEncoder) InitEncoder = nullptr;
  decltype(&QVEncode) Encode = nullptr;
  decltype(&QVFreeEncoder) FreeEncoder = nullptr;
};

// Finds the eleven functions through `lookup`, which maps an exported name
// to the function's address as a `void (*)()`, or to null.
template <typename Lookup>
QuorvelFunctions LookUpFunctions(Lookup lookup) {
  QuorvelFunctions f;
  auto find = [&lookup](const char* name, auto& function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(lookup(name));
  };
  find("QVOpenCodec2", f.OpenCodec2);
  find("QVCloseCodec", f.CloseCodec);
  find("QVGetNumberOfFlavors", f.GetNumberOfFlavors);
  find("QVGetFlavorProperty", f.GetFlavorProperty);
  find("QVSetFlavor", f.SetFlavor);
  find("QVInitDecoder", f.InitDecoder);
  find("QVDecode", f.Decode);
  find("QVFreeDecoder", f.FreeDecoder);
  find("QVInitEncoder", f.InitEncoder);
  find("QVEncode", f.Encode);
  find("QVFreeEncoder", f.FreeEncoder);
  return f;
}

// The eleven functions as a program linked against the library finds them.
inline QuorvelFunctions LinkedFunctions() {
  QuorvelFunctions f;
  f.OpenCodec2 = QVOpenCodec2;
  f.CloseCodec = QVCloseCodec;
  f.GetNumberOfFlavors = QVGetNumberOfFlavors;
  f.GetFlavorProperty = QVGetFlavorProperty;
  f.SetFlavor = QVSetFlavor;
  f.InitDecoder = QVInitDecoder;
  f.Decode = QVDecode;
  f.FreeDecoder = QVFreeDecoder;
  f.InitEncoder = QVInitEncoder;
  f.Encode = QVEncode;
  f.FreeEncoder = QVFreeEncoder;
  return f;
}

// The library, loaded for one test and unloaded at its end, so that every
// test meets a freshly loaded library: no language library cached, the
// language 1024.
class HostLibrary {
 public:
  HostLibrary();
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  // True when the library loaded and exports all eleven functions.
  bool Loaded() const {
    const QuorvelFunctions& f = functions;
    return f.OpenCodec2 && f.CloseCodec && f.GetNumberOfFlavors && f.GetFlavorProperty &&
           f.SetFlavor && f.InitDecoder && f.Decode && f.FreeDecoder && f.InitEncoder && f.Encode &&
           f.FreeEncoder;
  }
  const QuorvelFunctions& qv() const { return functions; }
  // Unloads the library before the end of the test.
  void Unload();

 private:
  void* library = nullptr;
  QuorvelFunctions functions;
};

// The registry for one test: empty of the library's keys at the start and
// cleared again at the end.
class TestRegistry {
 public:
  TestRegistry();
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // The Locale key with `text` as its default value.
  void SetLocale(const std::string& text);
  // The Locale key without a default value.
  void CreateLocaleKeyWithoutValue();
  void RemoveLocale();
  // The Locale key's default value; none when the key is missing.
  std::optional<std::string> Locale() const;
  // Which list of language libraries: the one that the library under test
  // reads (32bit, or 64bit for the 64-bit Windows DLL), or the one for
  // libraries of the other width, which it must leave alone.
  enum class Width { kOwn, kOther };
  // Lists language libraries under <width>\<languageKey>, one subkey per
  // file name.
  void ListLibraries(const std::string& languageKey, const std::vector<std::string>& fileNames,
                     Width width = Width::kOwn);
};

// File name of the test language library `quorvel_lang_<stem>`.
std::string LanguageLibraryFile(const std::string& stem);

// Whether the process holds the language library of that file name.
bool IsLibraryLoaded(const std::string& fileName);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_API_HOST_ENVIRONMENT_H

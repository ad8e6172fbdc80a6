// The configuration store through platform::RegistryKey alone, so that the same cases run against
// the SQLite store on Linux and against the real registry under Windows. On Linux each test has
// its own databases in a temporary directory; under Windows each works below a fresh key of its
// own in HKCU, removed afterwards.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "config/registry_testing.h"
#include "platform/process.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/hang_limit.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The inherited environment of this process; StartChildTest copies its entries after the variables
// it adds, so a child test sees both.
extern char** environ;
#endif

namespace korvex::platform {
namespace {

using test::ScopedEnvironment;
using test::TempDir;

// Short names for the two roots; kMachine is used only by the tests built outside Windows, which
// can point the machine store at a file of their own.
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;

// Joins the process id, the steady clock's tick count and a per-process counter, so keys made by
// parallel test processes differ by id and repeated calls in one process differ by counter. For
// example, process 1234 at tick 987 gets "t1234-987-0" on its first call. The counter is atomic,
// so threads may call this at once.
std::u16string UniqueKeyName() {
  static std::atomic<int> counter{0};
  std::ostringstream name;
  name << 't' << CurrentProcessId() << '-'
       << std::chrono::steady_clock::now().time_since_epoch().count() << '-' << counter++;
  return Utf8ToUtf16(name.str());
}

// The copy into a std::u16string gives a terminated buffer; the size counts two bytes per UTF-16
// unit plus the terminator, so "abcdef" is stored as 2 * (6 + 1) = 14 bytes.
int32_t SetText(RegistryKey& key, const char16_t* name, std::u16string_view text) {
  const std::u16string terminated(text);
  return key.SetValue(name, kRegSz, terminated.c_str(),
                      static_cast<uint32_t>(2 * (terminated.size() + 1)));
}

// Stores the number's four bytes as they lie in memory, with sizeof value giving the size of 4.
int32_t SetDword(RegistryKey& key, const char16_t* name, uint32_t value) {
  return key.SetValue(name, kRegDword, &value, sizeof value);
}

// The value as a 32-bit number; nullopt when it cannot be read as one.
std::optional<uint32_t> GetDword(RegistryKey& key, const char16_t* name) {
  uint32_t value = 0;
  uint32_t type = 0;
  uint32_t size = sizeof value;
  // The size starts at four, so a longer value fails the query instead of overrunning `value`. Any
  // other status, type or size gives nullopt, so a check such as GetDword(...) == 1u fails rather
  // than passing on garbage.
  if (key.QueryValue(name, &type, &value, &size) != kRegOk || type != kRegDword || size != 4) {
    return std::nullopt;
  }
  return value;
}

// Names by index until the end, which must be kRegNoMoreItems.
template <class Enumerate>
std::vector<std::u16string> Names(Enumerate enumerate) {
  // Asks for index 0, 1, 2 and so on. The 512-unit buffer and its length are reset on every pass,
  // because each call overwrites the length with the name's own. A status other than OK or
  // kRegNoMoreItems ends the loop, so a failing enumerator cannot spin forever.
  std::vector<std::u16string> names;
  for (uint32_t index = 0;; ++index) {
    char16_t name[512];
    uint32_t length = 512;
    const int32_t status = enumerate(index, name, &length);
    if (status == kRegNoMoreItems) return names;
    EXPECT_EQ(status, kRegOk) << "index " << index;
    if (status != kRegOk) return names;
    // The enumerator must both terminate the name and report its length without the terminator;
    // WideLength counts up to the terminator, so the two must agree.
    EXPECT_EQ(length, WideLength(name));
    names.emplace_back(name, length);
  }
}

std::vector<std::u16string> Subkeys(RegistryKey& key) {
  // Subkeys and ValueNames differ only in the call that each passes to Names.
  return Names([&](uint32_t i, char16_t* n, uint32_t* l) { return key.EnumSubkey(i, n, l); });
}

std::vector<std::u16string> ValueNames(RegistryKey& key) {
  // The value's type is read into a local and dropped; only the names are collected.
  return Names([&](uint32_t i, char16_t* n, uint32_t* l) {
    uint32_t type = 0;
    return key.EnumValue(i, n, l, &type);
  });
}

#if defined(_WIN32)
// Deletes a key and everything below it, if it exists.
void DeleteTree(RegistryRoot root, const std::u16string& path) {
  // Children go first because DeleteSubkey refuses a key that still has subkeys, as the deletion
  // test below expects. The key is closed before its parent deletes it. The last backslash splits
  // the path into the parent and the leaf name, e.g. "Software\\X\\t1" into "Software\\X" and
  // "t1".
  RegistryKey key;
  if (key.Open(root, path.c_str(), false) != kRegOk) return;
  for (const std::u16string& child : Subkeys(key)) {
    DeleteTree(root, path + u"\\" + child);
  }
  key.Close();
  const std::size_t cut = path.rfind(u'\\');
  RegistryKey parent;
  if (parent.Open(root, path.substr(0, cut).c_str(), false) == kRegOk) {
    parent.DeleteSubkey(path.substr(cut + 1).c_str());
  }
}
#endif

// On Linux, SetUp points the two store variables at files of this test's own temporary directory
// and resets the store, so the test sees only those files; on both platforms base_ is a fresh key
// below Software. dir_ is declared first, so it is built before the scoped variables and removed
// only after they have restored the environment.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    user_.emplace("QD_LMREGISTRY_USER", UserStore().string());
    machine_.emplace("QD_LMREGISTRY_MACHINE", MachineStore().string());
    korvex::testing::ResetRegistryStore();
#endif
    base_ = u"Software\\KorvexTests\\" + UniqueKeyName();
  }

  // On Linux a lock taken with HoldRegistryDatabaseLock is released even when a test failed before
  // releasing it, so the next test does not meet a held lock.
  void TearDown() override {
#if defined(_WIN32)
    // The registry outlives the test; its stores on Linux go with the temporary directory.
    DeleteTree(kUser, base_);
    // The container goes too once no test uses it (it still has subkeys while one does).
    RegistryKey software;
    if (software.Open(kUser, u"Software", false) == kRegOk) software.DeleteSubkey(u"KorvexTests");
#else
    korvex::testing::ReleaseRegistryDatabaseLock();
    korvex::testing::ResetRegistryStore();
#endif
  }

  // An empty argument names base_ itself; anything else is a path below it, joined with one
  // backslash.
  std::u16string Path(std::u16string_view below) const {
    return below.empty() ? base_ : base_ + u"\\" + std::u16string(below);
  }

  // Each store lives in a directory of its own, so a test can check whether the machine store's
  // directory was ever created.
  std::filesystem::path UserStore() const {
    return dir_.path() / "user" / "registry.sqlite";
  }
  std::filesystem::path MachineStore() const {
    return dir_.path() / "machine" / "registry.sqlite";
  }

  TempDir dir_;
  std::optional<ScopedEnvironment> user_;
  std::optional<ScopedEnvironment> machine_;
  std::u16string base_;
};

TEST_F(RegistryTest, OpenForReadingFindsOnlyExistingKeysWritingCreatesThem) {
  RegistryKey key;
  // Opening a missing key for reading fails and leaves the key object closed.
  EXPECT_EQ(key.Open(kUser, Path(u"A\\B").c_str(), false), kRegFileNotFound);
  EXPECT_FALSE(key.IsOpen());

  // Opening for writing creates every missing key on the way, so "A" exists afterwards as well as
  // "A\\B".
  ASSERT_EQ(key.Open(kUser, Path(u"A\\B").c_str(), true), kRegOk);
  EXPECT_TRUE(key.IsOpen());
  key.Close();
  EXPECT_FALSE(key.IsOpen());

  EXPECT_EQ(key.Open(kUser, Path(u"A").c_str(), false), kRegOk);
  EXPECT_EQ(key.Open(kUser, Path(u"A\\B").c_str(), false), kRegOk);
  // A failed Open also closes the key the object held before: the previous Open succeeded, yet
  // IsOpen is false afterwards.
  EXPECT_EQ(key.Open(kUser, Path(u"A\\C").c_str(), false), kRegFileNotFound);
  EXPECT_FALSE(key.IsOpen());
  // Opening an existing key for writing creates nothing beside it.
  ASSERT_EQ(key.Open(kUser, Path(u"A").c_str(), true), kRegOk);
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"B"});

  // The empty path and the null path are the root itself.
  EXPECT_EQ(key.Open(kUser, u"", false), kRegOk);
  EXPECT_EQ(key.Open(kUser, nullptr, false), kRegOk);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheCaseTheyWereCreatedWith) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"MixedCase\\Ärger").c_str(), true), kRegOk);
  // Matching ignores case beyond ASCII as well: "Ä" and "ä" name the same key.
  EXPECT_EQ(key.Open(kUser, Path(u"MIXEDCASE\\äRGER").c_str(), false), kRegOk);
  ASSERT_EQ(key.Open(kUser, Path(u"mixedcase").c_str(), true), kRegOk);
  // Opening "mixedcase" for writing found the existing key, so only one subkey exists and it keeps
  // its first spelling.
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"Ärger"});

  ASSERT_EQ(SetDword(key, u"ValueName", 1), kRegOk);
  // A write under another case overwrites the same value; the value keeps the spelling it was
  // created with, and the read ignores case too.
  ASSERT_EQ(SetDword(key, u"VALUENAME", 2), kRegOk);
  EXPECT_EQ(GetDword(key, u"valuename"), 2u);
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"ValueName"});

  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"MixedCase"});
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
  const uint32_t dword = 0x12345678;
  const uint64_t qword = 0x0123456789ABCDEFull;
  const unsigned char binary[] = {0x00, 0x01, 0xFE, 0xFF, 0x00};
  struct Case {
    const char16_t* name;
    uint32_t type;
    const void* data;
    uint32_t size;
  };
  // Sizes are in bytes and include the terminators the literals carry: "abc" is 4 units, 8 bytes;
  // "%TEMP%" is 7 units, 14 bytes; "a\0bc\0" plus the literal's own terminator is 6 units, 12
  // bytes. A null pointer with size 0 is an empty binary value, and the last case uses a type
  // number that matches none of the named constants.
  const Case cases[] = {
      {u"text", kRegSz, u"abc", 8},
      {u"expandable", kRegExpandSz, u"%TEMP%", 14},
      {u"list", kRegMultiSz, u"a\0bc\0", 12},
      {u"number", kRegDword, &dword, 4},
      {u"large number", kRegQword, &qword, 8},
      {u"bytes", kRegBinary, binary, 5},
      {u"no bytes", kRegBinary, nullptr, 0},
      {u"untyped", kRegNone, binary, 2},
      {u"own type", 0x4B565800, binary, 3},
  };
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  for (const Case& c : cases) {
    ASSERT_EQ(key.SetValue(c.name, c.type, c.data, c.size), kRegOk) << Utf16ToUtf8(c.name);
  }
  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // Values that no stored case has, so the test sees whether the query really wrote the type and
    // the size.
    uint32_t type = 0xDEAD;
    uint32_t size = 0xDEAD;
    // Without a buffer the query reports only the type and the size.
    ASSERT_EQ(key.QueryValue(c.name, &type, nullptr, &size), kRegOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);

    // Sixteen spare bytes filled with 0xCC. Every text value here already ends in a terminator, so
    // the byte right after the value must stay untouched.
    std::vector<unsigned char> buffer(c.size + 16, 0xCC);
    size = static_cast<uint32_t>(buffer.size());
    type = 0xDEAD;
    ASSERT_EQ(key.QueryValue(c.name, &type, buffer.data(), &size), kRegOk);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.size);
    if (c.size) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.size), 0);
    }
    EXPECT_EQ(buffer[c.size], 0xCC) << "wrote past the value";
  }
}

TEST_F(RegistryTest, TextWithoutTerminatorIsKeptAsGivenAndReadBackTerminatedWhenThereIsRoom) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  // Four bytes of "abc": Windows would count a terminator directly after the given bytes as part
  // of the text, so a character follows them here.
  ASSERT_EQ(key.SetValue(u"Text", kRegSz, u"abc", 4), kRegOk);
  uint32_t size = 0;
  ASSERT_EQ(key.QueryValue(u"Text", nullptr, nullptr, &size), kRegOk);
  // The size reported is what was stored, four bytes, not counting the terminator a read may add.
  EXPECT_EQ(size, 4u);

  struct Case {
    uint32_t capacity;
    std::vector<unsigned char> expected;
  };
  // The value is four bytes: 'a', 0, 'b', 0. With a capacity of 4 there is no room for more; 5
  // leaves one spare byte, too few for a two-byte terminator, so only the four bytes are copied.
  // With 6 or 8, two zero bytes follow them. In every case the reported size stays 4 and the bytes
  // past what was written keep 0xCC.
  const Case cases[] = {
      {4, {'a', 0, 'b', 0, 0xCC, 0xCC, 0xCC, 0xCC}},
      {5, {'a', 0, 'b', 0, 0xCC, 0xCC, 0xCC, 0xCC}},
      {6, {'a', 0, 'b', 0, 0, 0, 0xCC, 0xCC}},  // room for a terminator: it is added
      {8, {'a', 0, 'b', 0, 0, 0, 0xCC, 0xCC}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> buffer(8, 0xCC);
    size = c.capacity;
    ASSERT_EQ(key.QueryValue(u"Text", nullptr, buffer.data(), &size), kRegOk) << c.capacity;
    EXPECT_EQ(size, 4u) << c.capacity;
    EXPECT_EQ(buffer, c.expected) << c.capacity;
  }
}

TEST_F(RegistryTest, TooSmallBufferGivesMoreDataAndTheSizeNeeded) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetText(key, u"Name", u"abcdef"), kRegOk);  // 14 bytes with the terminator

  // Each capacity is below the 14 bytes needed; the buffer itself is larger (16 bytes), so the
  // test checks that the stated capacity is what counts. The answer gives the needed size and
  // still reports the type.
  for (const uint32_t capacity : {0u, 1u, 13u}) {
    char16_t buffer[8] = {};
    uint32_t type = 0;
    uint32_t size = capacity;
    EXPECT_EQ(key.QueryValue(u"Name", &type, buffer, &size), kRegMoreData) << capacity;
    EXPECT_EQ(size, 14u) << capacity;
    EXPECT_EQ(type, kRegSz) << capacity;
  }

  // Seven units are exactly the 14 bytes, terminator included.
  char16_t buffer[7] = {};
  uint32_t size = 14;
  ASSERT_EQ(key.QueryValue(u"Name", nullptr, buffer, &size), kRegOk);
  EXPECT_EQ(std::u16string(buffer), u"abcdef");

  // Neither type nor size asked for: only whether the value is there.
  EXPECT_EQ(key.QueryValue(u"name", nullptr, nullptr, nullptr), kRegOk);
  EXPECT_EQ(key.QueryValue(u"Missing", nullptr, nullptr, nullptr), kRegFileNotFound);
  size = 14;
  // A missing value is reported as missing even when a buffer is offered.
  EXPECT_EQ(key.QueryValue(u"Missing", nullptr, buffer, &size), kRegFileNotFound);
}

TEST_F(RegistryTest, NullAndEmptyValueNamesAreTheDefaultValue) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  // Both null and "" name the same default value: each write replaces the other, and it enumerates
  // under the empty name.
  ASSERT_EQ(SetDword(key, nullptr, 7), kRegOk);
  EXPECT_EQ(GetDword(key, u""), 7u);
  ASSERT_EQ(SetDword(key, u"", 8), kRegOk);
  EXPECT_EQ(GetDword(key, nullptr), 8u);
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u""});
  EXPECT_EQ(key.DeleteValue(nullptr), kRegOk);
  EXPECT_EQ(key.QueryValue(u"", nullptr, nullptr, nullptr), kRegFileNotFound);
}

TEST_F(RegistryTest, DeletedValueIsGone) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Kept", 1), kRegOk);
  ASSERT_EQ(SetDword(key, u"Dropped", 2), kRegOk);
  // Deletion ignores case; a second deletion of the same value finds nothing.
  EXPECT_EQ(key.DeleteValue(u"DROPPED"), kRegOk);
  EXPECT_EQ(key.QueryValue(u"Dropped", nullptr, nullptr, nullptr), kRegFileNotFound);
  EXPECT_EQ(key.DeleteValue(u"Dropped"), kRegFileNotFound);
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"Kept"});
}

TEST_F(RegistryTest, SubkeysAndValuesEnumerateInNameOrderIgnoringCase) {
  // The names in `ordered` are compared without case: "Alpha" comes before "alpha2" as its prefix,
  // and "b" before "Bravo". Each name is made both a subkey (the child key is closed at the end of
  // each pass) and a value of the parent.
  const std::vector<std::u16string> created = {u"delta", u"Alpha",  u"charlie",
                                               u"Bravo", u"alpha2", u"b"};
  const std::vector<std::u16string> ordered = {u"Alpha", u"alpha2",  u"b",
                                               u"Bravo", u"charlie", u"delta"};
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  for (const std::u16string& name : created) {
    RegistryKey child;
    ASSERT_EQ(child.Open(kUser, Path(name).c_str(), true), kRegOk);
    ASSERT_EQ(SetDword(key, name.c_str(), 1), kRegOk);
  }
  uint32_t count = 0;
  ASSERT_EQ(key.QuerySubkeyCount(&count), kRegOk);
  EXPECT_EQ(count, created.size());
  EXPECT_EQ(Subkeys(key), ordered);
  EXPECT_EQ(ValueNames(key), ordered);

  char16_t name[64];
  uint32_t length = 64;
  // An index past the end gives kRegNoMoreItems rather than an error, for subkeys and values
  // alike.
  EXPECT_EQ(key.EnumSubkey(1000, name, &length), kRegNoMoreItems);
  uint32_t type = 0;
  length = 64;
  EXPECT_EQ(key.EnumValue(1000, name, &length, &type), kRegNoMoreItems);

  // The type comes with the name.
  length = 64;
  // Index 0 is "Alpha", stored by SetDword, so its type must be kRegDword.
  ASSERT_EQ(key.EnumValue(0, name, &length, &type), kRegOk);
  EXPECT_EQ(type, kRegDword);
}

TEST_F(RegistryTest, EnumerationNeedsRoomForTheTerminator) {
  RegistryKey child;
  // "Seven77" has seven units, so a name buffer needs eight to hold its terminator; the same name
  // serves as the subkey and as the value.
  ASSERT_EQ(child.Open(kUser, Path(u"Seven77").c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(child, u"Seven77", 1), kRegOk);
  RegistryKey parent;
  ASSERT_EQ(parent.Open(kUser, base_.c_str(), false), kRegOk);

  struct Case {
    const char* what;
    std::function<int32_t(char16_t*, uint32_t*)> enumerate;
  };
  const Case cases[] = {
      {"subkey", [&](char16_t* n, uint32_t* l) { return parent.EnumSubkey(0, n, l); }},
      {"value",
       [&](char16_t* n, uint32_t* l) {
         uint32_t type = 0;
         return child.EnumValue(0, n, l, &type);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Capacities 0, 1 and 7 all lack room for the terminator and give kRegMoreData; 8 succeeds and
    // the reported length is 7, without the terminator.
    for (const uint32_t capacity : {0u, 1u, 7u}) {
      char16_t name[16] = {};
      uint32_t length = capacity;
      EXPECT_EQ(c.enumerate(name, &length), kRegMoreData) << capacity;
    }
    char16_t name[16] = {};
    uint32_t length = 8;
    ASSERT_EQ(c.enumerate(name, &length), kRegOk);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::u16string(name), u"Seven77");
  }
}

TEST_F(RegistryTest, DeleteSubkeyRemovesOnlyKeysWithoutSubkeysAndTakesTheirValues) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"Parent\\Child\\Grandchild").c_str(), true), kRegOk);
  ASSERT_EQ(key.Open(kUser, Path(u"Parent\\Child").c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);

  RegistryKey parent;
  ASSERT_EQ(parent.Open(kUser, Path(u"Parent").c_str(), true), kRegOk);
  // Child still has Grandchild, so the deletion is refused as access denied and leaves the key and
  // its value in place.
  EXPECT_EQ(parent.DeleteSubkey(u"Child"), kRegAccessDenied);
  EXPECT_EQ(GetDword(key, u"Value"), 1u) << "a refused deletion changes nothing";
  EXPECT_EQ(parent.DeleteSubkey(u"Missing"), kRegFileNotFound);

  // Here `key` is Parent\\Child itself, so it deletes its own subkey; the upper-case name matches
  // without case.
  EXPECT_EQ(key.DeleteSubkey(u"GRANDCHILD"), kRegOk);
  key.Close();
  EXPECT_EQ(key.Open(kUser, Path(u"Parent\\Child\\Grandchild").c_str(), false), kRegFileNotFound);

  EXPECT_EQ(parent.DeleteSubkey(u"child"), kRegOk);
  EXPECT_EQ(key.Open(kUser, Path(u"Parent\\Child").c_str(), false), kRegFileNotFound);
  // Starts at 99 so the test sees that the count was really written.
  uint32_t count = 99;
  ASSERT_EQ(parent.QuerySubkeyCount(&count), kRegOk);
  EXPECT_EQ(count, 0u);

  // A key of the same name made afterwards starts without the old values.
  ASSERT_EQ(key.Open(kUser, Path(u"Parent\\Child").c_str(), true), kRegOk);
  EXPECT_EQ(key.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegFileNotFound);
}

TEST_F(RegistryTest, DeletingNeedsNoWriteAccessToTheParentKey) {
  RegistryKey key;
  // The parent is opened for reading only, yet it may still delete a subkey.
  ASSERT_EQ(key.Open(kUser, Path(u"Leaf").c_str(), true), kRegOk);
  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  EXPECT_EQ(key.DeleteSubkey(u"Leaf"), kRegOk);
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{});
}

TEST_F(RegistryTest, TrailingBackslashNamesTheSameKey) {
  RegistryKey key;
  // The trailing backslash names "Trail" itself; no subkey with an empty name is made below it, as
  // the enumeration at the end checks.
  ASSERT_EQ(key.Open(kUser, Path(u"Trail\\").c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
  ASSERT_EQ(key.Open(kUser, Path(u"Trail").c_str(), false), kRegOk);
  EXPECT_EQ(GetDword(key, u"Value"), 1u);
  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"Trail"});
}

TEST_F(RegistryTest, KeyDeletedWhileOpenAnswersKeyDeleted) {
  RegistryKey doomed;
  ASSERT_EQ(doomed.Open(kUser, Path(u"Doomed").c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(doomed, u"Value", 1), kRegOk);
  RegistryKey parent;
  ASSERT_EQ(parent.Open(kUser, base_.c_str(), true), kRegOk);
  // The handle `doomed` stays open across its key's deletion.
  ASSERT_EQ(parent.DeleteSubkey(u"Doomed"), kRegOk);

  // A new key under the old name is another key.
  RegistryKey successor;
  ASSERT_EQ(successor.Open(kUser, Path(u"Doomed").c_str(), true), kRegOk);

  uint32_t size = 4;
  uint32_t value = 0;
  // Every call on the old handle answers kRegKeyDeleted, even though a key of the same path exists
  // again: the handle belongs to the deleted key, not to its path. The successor starts without
  // the old value.
  EXPECT_EQ(doomed.QueryValue(u"Value", nullptr, &value, &size), kRegKeyDeleted);
  EXPECT_EQ(SetDword(doomed, u"Value", 2), kRegKeyDeleted);
  EXPECT_EQ(doomed.DeleteValue(u"Value"), kRegKeyDeleted);
  uint32_t count = 0;
  EXPECT_EQ(doomed.QuerySubkeyCount(&count), kRegKeyDeleted);
  char16_t name[16];
  uint32_t length = 16;
  uint32_t type = 0;
  EXPECT_EQ(doomed.EnumValue(0, name, &length, &type), kRegKeyDeleted);
  length = 16;
  EXPECT_EQ(doomed.EnumSubkey(0, name, &length), kRegKeyDeleted);
  EXPECT_EQ(successor.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegFileNotFound);
}

TEST_F(RegistryTest, KeyOpenedForReadingRefusesWrites) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  // Both writes through a key opened for reading are refused, and the value keeps 1.
  EXPECT_EQ(SetDword(key, u"Value", 2), kRegAccessDenied);
  EXPECT_EQ(key.DeleteValue(u"Value"), kRegAccessDenied);
  EXPECT_EQ(GetDword(key, u"Value"), 1u);
}

// The path extended below itself to exactly `length` characters, in components of 100 or fewer.
std::u16string PathOfLength(std::u16string path, std::size_t length) {
  // Each pass adds a backslash and `part` characters, so part + 1 in all. If that would leave
  // exactly one character, the next pass could add only a lone backslash, an empty component;
  // `part` shrinks by one instead. With 102 remaining, 100 would leave 1, so 99 is used, leaving 2
  // for "\\k".
  while (path.size() < length) {
    const std::size_t remaining = length - path.size();
    std::size_t part = std::min<std::size_t>(100, remaining - 1);
    if (remaining - 1 - part == 1) --part;  // never leave room for a backslash alone
    path += u'\\';
    path.append(part, u'k');
  }
  return path;
}

TEST_F(RegistryTest, MalformedPathsAreRefusedAndCreateNothing) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  // One character past the limit from registry.h; the ASSERT checks PathOfLength reached that
  // length exactly.
  const std::u16string tooLong = PathOfLength(base_, kMaxKeyPath + 1);
  ASSERT_EQ(tooLong.size(), kMaxKeyPath + 1);
  struct Case {
    const char* what;
    std::u16string path;
  };
  const Case cases[] = {
      {"leading backslash", u"\\" + base_ + u"\\Leading"},
      {"longer than the longest key path", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryKey bad;
    // Refused for reading and writing alike, with the key object left closed; the check on base_'s
    // subkeys below shows that nothing was created on the way.
    EXPECT_EQ(bad.Open(kUser, c.path.c_str(), false), kRegBadPathName);
    EXPECT_EQ(bad.Open(kUser, c.path.c_str(), true), kRegBadPathName);
    EXPECT_FALSE(bad.IsOpen());
  }
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{});

  // A path of exactly kMaxKeyPath characters is accepted, so the limit is inclusive.
  const std::u16string longest = PathOfLength(base_, kMaxKeyPath);
  ASSERT_EQ(longest.size(), kMaxKeyPath);
  EXPECT_EQ(key.Open(kUser, longest.c_str(), true), kRegOk);
  EXPECT_EQ(key.Open(kUser, longest.c_str(), false), kRegOk);
}

TEST_F(RegistryTest, ThreadsWriteAtOnceWithoutLosingAValue) {
  // Four threads of 100 values each, with names "thread-index" that never collide, so 400 distinct
  // names must be found. Failures are counted in an atomic and checked after the joins.
  constexpr int kThreads = 4;
  constexpr int kValues = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RegistryKey key;  // one key object per thread
      if (key.Open(kUser, Path(u"Shared").c_str(), true) != kRegOk) ++failures;
      for (int i = 0; i < kValues; ++i) {
        const std::u16string name = Utf8ToUtf16(std::to_string(t) + "-" + std::to_string(i));
        if (SetDword(key, name.c_str(), static_cast<uint32_t>(i)) != kRegOk) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"Shared").c_str(), false), kRegOk);
  EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(kThreads * kValues));
}

#if defined(_WIN32)

TEST_F(RegistryTest, EmptyComponentsInsideAPathAreSkippedByTheRegistry) {
  // Wine's registry reads a doubled backslash as one; the Linux store refuses such a path.
  RegistryKey key;
  // The path holds an empty component between base_ and "Inner".
  ASSERT_EQ(key.Open(kUser, (base_ + u"\\\\Inner").c_str(), true), kRegOk);
  EXPECT_EQ(key.Open(kUser, Path(u"Inner").c_str(), false), kRegOk);
}

#else

TEST_F(RegistryTest, EmptyComponentsInsideAPathAreRefused) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kUser, (base_ + u"\\\\Inner").c_str(), true), kRegBadPathName);
  EXPECT_EQ(key.Open(kUser, (base_ + u"\\\\Inner").c_str(), false), kRegBadPathName);
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  // DeleteSubkey refuses the empty component as well, not only Open.
  EXPECT_EQ(key.DeleteSubkey(u"a\\\\b"), kRegBadPathName);
}

TEST_F(RegistryTest, ReadingCreatesNoStore) {
  // Reading on either root before any write: a missing key is missing, and the root itself opens
  // as an empty key with no subkeys and no values.
  for (const RegistryRoot root : {kUser, kMachine}) {
    RegistryKey key;
    EXPECT_EQ(key.Open(root, base_.c_str(), false), kRegFileNotFound);
    ASSERT_EQ(key.Open(root, u"", false), kRegOk);
    uint32_t count = 99;
    EXPECT_EQ(key.QuerySubkeyCount(&count), kRegOk);
    EXPECT_EQ(count, 0u);
    char16_t name[16];
    uint32_t length = 16;
    EXPECT_EQ(key.EnumSubkey(0, name, &length), kRegNoMoreItems);
    EXPECT_EQ(key.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegFileNotFound);
  }
  // None of the reads above created a file or directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  EXPECT_TRUE(std::filesystem::exists(UserStore()));
  // The first write creates the user store only; the machine store's directory never appears.
  EXPECT_FALSE(std::filesystem::exists(MachineStore().parent_path()));
}

TEST_F(RegistryTest, StoreLocationFollowsTheEnvironment) {
  const std::string home = (dir_.path() / "home").string();
  const std::string config = (dir_.path() / "config").string();
  struct Case {
    const char* what;
    std::optional<std::string> xdgConfigHome;
    std::filesystem::path expected;
  };
  // The user variable is unset in every case, so the location comes from XDG_CONFIG_HOME or HOME.
  // A relative XDG_CONFIG_HOME is passed over for HOME, so the last two cases expect the same
  // file.
  const Case cases[] = {
      {"XDG_CONFIG_HOME", config, dir_.path() / "config" / "tarnell" / "registry.sqlite"},
      {"HOME without XDG_CONFIG_HOME", std::nullopt,
       dir_.path() / "home" / ".config" / "tarnell" / "registry.sqlite"},
      {"HOME when XDG_CONFIG_HOME is relative", std::string("relative/config"),
       dir_.path() / "home" / ".config" / "tarnell" / "registry.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment user("QD_LMREGISTRY_USER", std::nullopt);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnvironment homeVariable("HOME", home);
    korvex::testing::ResetRegistryStore();
    RegistryKey key;
    ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
    ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
    EXPECT_TRUE(std::filesystem::exists(c.expected));
    // The user's settings directory is the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(c.expected.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The second and third cases share one path, so removing the directory keeps the third case's
    // exists check from being met by the second case's file. The scoped variables are restored at
    // the end of each pass.
    std::filesystem::remove_all(c.expected.parent_path());
    korvex::testing::ResetRegistryStore();
  }
}

TEST_F(RegistryTest, RemovedStoreFileIsNoticedAndWritesAreNotLost) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Before", 1), kRegOk);
  // The file is removed while the store is in use.
  std::filesystem::remove(UserStore());

  // The next write lands in a file at the store's path: after a reset, which reads from disk
  // again, "After" is there and "Before", which only the removed file held, is gone.
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"After", 2), kRegOk);
  korvex::testing::ResetRegistryStore();
  ASSERT_EQ(key.Open(kUser, base_.c_str(), false), kRegOk);
  EXPECT_EQ(GetDword(key, u"After"), 2u);
  EXPECT_EQ(key.QueryValue(u"Before", nullptr, nullptr, nullptr), kRegFileNotFound);
}

TEST_F(RegistryTest, MachineStoreThatCannotBeCreatedRefusesWritesAndReadsAsEmpty) {
  // A directory that is a regular file cannot be created, not even by root.
  test::WriteFile(dir_.path() / "plain", "not a directory");
  ScopedEnvironment machine("QD_LMREGISTRY_MACHINE",
                            (dir_.path() / "plain" / "registry.sqlite").string());
  korvex::testing::ResetRegistryStore();

  RegistryKey key;
  // Writing to the machine root is refused, but reading treats the missing store as empty: missing
  // keys and values, a root that opens, nothing to delete.
  EXPECT_EQ(key.Open(kMachine, base_.c_str(), true), kRegAccessDenied);
  EXPECT_EQ(key.Open(kMachine, u"", true), kRegAccessDenied);
  EXPECT_EQ(key.Open(kMachine, base_.c_str(), false), kRegFileNotFound);
  ASSERT_EQ(key.Open(kMachine, u"", false), kRegOk);
  EXPECT_EQ(key.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegFileNotFound);
  EXPECT_EQ(key.DeleteSubkey(u"Software"), kRegFileNotFound);

  // The user's root is not affected.
  EXPECT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
}

TEST_F(RegistryTest, MachineStoreReadableButNotWritableServesReadsOnly) {
  // Root can write files whose permissions say read-only, so the refusals below would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  RegistryKey key;
  ASSERT_EQ(key.Open(kMachine, Path(u"Leaf").c_str(), true), kRegOk);
  ASSERT_EQ(key.Open(kMachine, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
  key.Close();
  // The key is closed and the store reset, so the permissions changed below apply when the store
  // is opened again.
  korvex::testing::ResetRegistryStore();
  namespace fs = std::filesystem;
  fs::permissions(MachineStore(), fs::perms::owner_read);
  // The directory loses its write permission, so no new file can be made in it either.
  fs::permissions(MachineStore().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Gives the directory its permissions back on every exit, even a failed ASSERT, so the temporary
  // directory can be removed; the file itself needs no change, since removing it needs only the
  // directory's write permission.
  struct Restore {
    fs::path directory;
    ~Restore() { fs::permissions(directory, fs::perms::owner_all); }
  } restore{MachineStore().parent_path()};

  ASSERT_EQ(key.Open(kMachine, base_.c_str(), false), kRegOk);
  EXPECT_EQ(GetDword(key, u"Value"), 1u);
  EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"Leaf"});
  EXPECT_EQ(key.DeleteSubkey(u"Leaf"), kRegAccessDenied);
  EXPECT_EQ(key.Open(kMachine, base_.c_str(), true), kRegAccessDenied);
  EXPECT_EQ(key.Open(kMachine, Path(u"New").c_str(), true), kRegAccessDenied);
}

TEST_F(RegistryTest, DamagedStoreAnswersBadDatabaseAndReportsWhy) {
  // A real store first, for the case that damages one.
  {
    RegistryKey key;
    ASSERT_EQ(key.Open(kUser, Path(u"Inner").c_str(), true), kRegOk);
    ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
    korvex::testing::ResetRegistryStore();
  }
  // `healthy` keeps the sound file to restore it at the end; `overwritten` keeps the first 100
  // bytes, SQLite's file header, and replaces every byte after it. The size check ensures there
  // are bytes past the header to damage.
  const std::string healthy = test::ReadFile(UserStore());
  ASSERT_GT(healthy.size(), 1024u);
  std::string overwritten = healthy;
  for (std::size_t i = 100; i < overwritten.size(); ++i)
    overwritten[i] = static_cast<char>(i * 7);

  struct Case {
    const char* what;
    std::string bytes;
  };
  // Three damaged stores: 3000 bytes of one repeated character, a short text, and a sound header
  // over overwritten pages.
  const Case cases[] = {
      {"garbage", std::string(3000, '\x5A')},
      {"short garbage", "not a database"},
      {"pages overwritten", overwritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(UserStore(), c.bytes);
    korvex::testing::ResetRegistryStore();
    RegistryKey key;
    EXPECT_EQ(key.Open(kUser, Path(u"Inner").c_str(), false), kRegBadDatabase);
    // The problem is recorded with its kind, the store's path and a detail text; TakeStoreProblem
    // hands it out once, and each later failing call records it again.
    StoreProblem problem = TakeStoreProblem();
    EXPECT_EQ(problem.kind, StoreProblem::Kind::Damaged);
    EXPECT_EQ(problem.path, UserStore().string());
    EXPECT_FALSE(problem.detail.empty());
    EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::None) << "taken once";
    EXPECT_EQ(key.Open(kUser, Path(u"Inner").c_str(), true), kRegBadDatabase);
    EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::Damaged);
    EXPECT_EQ(key.Open(kUser, u"", false), kRegBadDatabase);
    EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::Damaged);
  }

  // A key opened while the store was sound answers the same once it is damaged.
  test::WriteFile(UserStore(), healthy);
  korvex::testing::ResetRegistryStore();
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"Inner").c_str(), true), kRegOk);
  // The key was opened on the sound file; the store is reset and then damaged under it, and reads
  // and writes through that key must answer kRegBadDatabase too.
  korvex::testing::ResetRegistryStore();
  test::WriteFile(UserStore(), overwritten);
  EXPECT_EQ(key.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegBadDatabase);
  EXPECT_EQ(SetDword(key, u"Value", 2), kRegBadDatabase);
}

TEST_F(RegistryTest, StoreLockedPastTheTimeoutAnswersLockViolation) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
  // Shortens the store's lock wait to 200 ms for this test only.
  const platform::testing::ScopedServices shortWait(
      [](platform::Services& s) { s.storeLockWait = std::chrono::milliseconds(200); });
  ASSERT_TRUE(korvex::testing::HoldRegistryDatabaseLock(UserStore().c_str()));

  const auto start = std::chrono::steady_clock::now();
  // The lock is held from outside, so the write waits out the 200 ms and then gives up.
  EXPECT_EQ(SetDword(key, u"Value", 2), kRegLockViolation);
  // The writer did wait before giving up. Only a lower bound: a loaded machine waits longer,
  // never shorter, and a writer that never gave up would hang into CTest's time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  const StoreProblem problem = TakeStoreProblem();
  EXPECT_EQ(problem.kind, StoreProblem::Kind::Locked);
  // The problem also carries the wait that ran out, in milliseconds.
  EXPECT_EQ(problem.timeoutMs, 200);
  // Reads and opens, for reading or writing, meet the same held lock.
  EXPECT_EQ(key.QueryValue(u"Value", nullptr, nullptr, nullptr), kRegLockViolation);
  EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::Locked);
  RegistryKey other;
  EXPECT_EQ(other.Open(kUser, Path(u"New").c_str(), true), kRegLockViolation);
  EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::Locked);
  EXPECT_EQ(other.Open(kUser, base_.c_str(), false), kRegLockViolation);
  EXPECT_EQ(TakeStoreProblem().kind, StoreProblem::Kind::Locked);

  korvex::testing::ReleaseRegistryDatabaseLock();
  // After the release the store still holds 1, so the refused write left no partial change.
  EXPECT_EQ(GetDword(key, u"Value"), 1u) << "the refused write left nothing behind";
  EXPECT_EQ(SetDword(key, u"Value", 3), kRegOk);
  EXPECT_EQ(GetDword(key, u"Value"), 3u);
}

TEST_F(RegistryTest, WriterWaitsOutALockReleasedWithinTheTimeout) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  // However late the releaser thread runs, the lock goes within the writer's timeout.
  const platform::testing::ScopedServices longWait(
      [](platform::Services& s) { s.storeLockWait = test::kHangLimit; });
  ASSERT_TRUE(korvex::testing::HoldRegistryDatabaseLock(UserStore().c_str()));
  std::thread releaser([] {
    SleepMilliseconds(300);
    korvex::testing::ReleaseRegistryDatabaseLock();
  });
  EXPECT_EQ(SetDword(key, u"Value", 1), kRegOk);
  releaser.join();
  EXPECT_EQ(GetDword(key, u"Value"), 1u);
}

TEST_F(RegistryTest, NoVirtualisationHere) {
  int major = -1;
  // The major version is set to 0 even when the answer is false, and a null pointer is accepted.
  EXPECT_FALSE(IsRegistryVirtualized(&major));
  EXPECT_EQ(major, 0);  // reported as older than the systems that virtualise
  EXPECT_FALSE(IsRegistryVirtualized(nullptr));
}

// Shared by each writing child and by the parent that counts their values.
constexpr int kValuesPerWriter = 1000;

// Runs in a child process started by the test below: writes its share of values.
TEST(RegistryProcesses, DISABLED_Writer) {
  // The writer's name and the key path come from the variables that StartChildTest adds. The
  // DISABLED_ prefix keeps the test from running unless it is asked for, as StartChildTest does
  // with --gtest_also_run_disabled_tests.
  const char* writer = std::getenv("KORVEX_TEST_WRITER");
  const char* path = std::getenv("KORVEX_TEST_WRITER_KEY");
  ASSERT_TRUE(writer && path);
  // What is tested is that no value is lost, not how long a writer waits: on a loaded machine a
  // commit of the other writer (with its sync to disk) may take longer than the usual bound.
  const platform::testing::ScopedServices patientWait(
      [](platform::Services& services) { services.storeLockWait = test::kHangLimit; });
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Utf8ToUtf16(path).c_str(), true), kRegOk);
  for (int i = 0; i < kValuesPerWriter; ++i) {
    const std::u16string name = Utf8ToUtf16(std::string(writer) + "-" + std::to_string(i));
    ASSERT_EQ(SetDword(key, name.c_str(), static_cast<uint32_t>(i)), kRegOk) << i;
  }
}

// Starts this test program running only the given disabled test, with the variables added to
// the environment; -1 when it could not be started.
pid_t StartChildTest(const std::string& test, std::vector<std::string> variables) {
  // The strings in `variables` live until this function returns, after posix_spawn has copied the
  // environment, so pointers to their data are valid for the call.
  std::vector<char*> environment;
  for (std::string& variable : variables)
    environment.push_back(variable.data());
  for (char** inherited = environ; *inherited; ++inherited)
    environment.push_back(*inherited);
  environment.push_back(nullptr);
  // /proc/self/exe runs this very test program again; the program name serves only as the child's
  // first argument.
  std::string program = "platform_tests";
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* arguments[] = {program.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) !=
      0) {
    return -1;
  }
  return child;
}

// A child that could not be started (-1) fails at once without a wait. Otherwise the parent waits
// for it, and it counts as a success only after a normal exit with status 0, which the test runner
// gives when every selected test passed.
bool ChildSucceeded(pid_t child) {
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(RegistryTest, TwoProcessesWriteOneStoreAtOnceWithoutLosingAValue) {
  const std::string keyPath = Utf16ToUtf8(Path(u"Shared"));
  std::vector<pid_t> children;
  // Both children run at once on the same key; the parent waits for them only after starting both.
  for (const char* writer : {"first", "second"}) {
    children.push_back(StartChildTest(
        "RegistryProcesses.DISABLED_Writer",
        {std::string("KORVEX_TEST_WRITER=") + writer, "KORVEX_TEST_WRITER_KEY=" + keyPath}));
  }
  for (const pid_t child : children)
    EXPECT_TRUE(ChildSucceeded(child)) << "a writer failed";

  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"Shared").c_str(), false), kRegOk);
  // 2000 names in all, and each value must equal its index; a missing or unreadable value makes
  // GetDword give nullopt and counts as missing.
  EXPECT_EQ(ValueNames(key).size(), 2u * kValuesPerWriter);
  int missing = 0;
  for (const char* writer : {"first", "second"}) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      const std::u16string name = Utf8ToUtf16(std::string(writer) + "-" + std::to_string(i));
      if (GetDword(key, name.c_str()) != static_cast<uint32_t>(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// Runs in a child process started by the test below: changes a value, deletes one key and
// creates another.
TEST(RegistryProcesses, DISABLED_Changer) {
  const char* path = std::getenv("KORVEX_TEST_CHANGER_KEY");
  ASSERT_TRUE(path);
  const std::u16string base = Utf8ToUtf16(path);
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, base.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 2), kRegOk);
  // "Leaving" was created by the parent test before the child started, so the deletion must
  // succeed.
  ASSERT_EQ(key.DeleteSubkey(u"Leaving"), kRegOk);
  RegistryKey arriving;
  ASSERT_EQ(arriving.Open(kUser, (base + u"\\Arriving").c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(arriving, u"Value", 3), kRegOk);
}

// Reads are answered from memory while the store is unchanged; a change committed by another
// process must show in the very next read.
TEST_F(RegistryTest, ReadsSeeWhatAnotherProcessChanged) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kUser, Path(u"Leaving").c_str(), true), kRegOk);
  ASSERT_EQ(key.Open(kUser, base_.c_str(), true), kRegOk);
  ASSERT_EQ(SetDword(key, u"Value", 1), kRegOk);
  RegistryKey reader;
  // Both passes first read the state before the change: Value 1, "Leaving" present, "Arriving"
  // absent.
  for (int pass = 0; pass < 2; ++pass) {  // the second pass is answered from memory
    ASSERT_EQ(reader.Open(kUser, base_.c_str(), false), kRegOk);
    EXPECT_EQ(GetDword(reader, u"Value"), 1u);
    EXPECT_EQ(reader.Open(kUser, Path(u"Leaving").c_str(), false), kRegOk);
    EXPECT_EQ(reader.Open(kUser, Path(u"Arriving").c_str(), false), kRegFileNotFound);
  }

  // ChildSucceeded waits for the child to exit, so its changes are committed before the next read.
  ASSERT_TRUE(ChildSucceeded(StartChildTest("RegistryProcesses.DISABLED_Changer",
                                            {"KORVEX_TEST_CHANGER_KEY=" + Utf16ToUtf8(base_)})));

  // The very next reads must show all three changes: the new value, the deleted key and the new
  // key with its value.
  ASSERT_EQ(reader.Open(kUser, base_.c_str(), false), kRegOk);
  EXPECT_EQ(GetDword(reader, u"Value"), 2u);
  EXPECT_EQ(reader.Open(kUser, Path(u"Leaving").c_str(), false), kRegFileNotFound);
  ASSERT_EQ(reader.Open(kUser, Path(u"Arriving").c_str(), false), kRegOk);
  EXPECT_EQ(GetDword(reader, u"Value"), 3u);
}

#endif

}  // namespace
}  // namespace korvex::platform

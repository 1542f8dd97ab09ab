// TRegistry against the real registry (a scratch key under HKEY_CURRENT_USER).
#include <gtest/gtest.h>

#include <cstring>

#include "classlib/gui/registry.h"

using namespace classlib;

namespace {

// The leading backslash makes the path absolute from the root key; +1 skips it where a relative
// path is needed.
const char kScratch[] = "\\Software\\TonwickTests\\ClassLibRegistry";

class RegistryTest : public ::testing::Test {
 protected:
  // The scratch tree is deleted before and after each test, so every test starts with no key and
  // leaves none. The result is not checked, so a missing key is not a failure.
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kScratch + 1); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kScratch + 1); }
};

TEST_F(RegistryTest, OpensCreatesAndClosesKeys) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists(kScratch));
  // Passing false means do not create, so opening fails while the key is missing.
  EXPECT_FALSE(reg.OpenKey(kScratch, false));
  ASSERT_TRUE(reg.OpenKey(kScratch, true));
  // CurrentPath has no leading backslash.
  EXPECT_EQ(reg.CurrentPath(), std::string(kScratch + 1));
  EXPECT_TRUE(reg.KeyExists(kScratch));
  // A key without the leading "\" is below the current one.
  ASSERT_TRUE(reg.OpenKey("Child", true));
  EXPECT_EQ(reg.CurrentPath(), std::string(kScratch + 1) + "\\Child");
  reg.CloseKey();
  // After CloseKey there is no current key.
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  // KeyExists with an absolute path works with no key open.
  EXPECT_TRUE(reg.KeyExists(std::string(kScratch) + "\\Child"));
}

TEST_F(RegistryTest, ValuesRoundTripByType) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kScratch, true));
  reg.WriteString("setOutputFolder", "C:\\Music\\Out");
  reg.WriteInteger("Width", 800);
  reg.WriteInteger("Negative", -5);
  reg.WriteBool("wsMaximized", true);
  const uint8_t blob[] = {1, 0, 2, 0xFF};
  reg.WriteBinaryData("Blob", blob, sizeof blob);
  reg.WriteString("Empty", "");

  EXPECT_EQ(reg.ReadString("setOutputFolder"), "C:\\Music\\Out");
  EXPECT_EQ(reg.ReadInteger("Width"), 800);
  EXPECT_EQ(reg.ReadInteger("Negative"), -5);
  EXPECT_TRUE(reg.ReadBool("wsMaximized"));
  EXPECT_EQ(reg.ReadString("Empty"), "");
  uint8_t back[8] = {};
  // ReadBinaryData returns the count of bytes read, 4, though the buffer has room for 8.
  EXPECT_EQ(reg.ReadBinaryData("Blob", back, sizeof back), 4);
  EXPECT_EQ(std::memcmp(back, blob, 4), 0);

  struct Info {
    const char* name;
    TRegDataType type;
    int size;
  } infos[] = {{"setOutputFolder", rdString, 13}, {"Width", rdInteger, 4}, {"Blob", rdBinary, 4}};
  for (const Info& i : infos) {
    TRegDataInfo info;
    ASSERT_TRUE(reg.GetDataInfo(i.name, info)) << i.name;
    EXPECT_EQ(info.RegData, i.type) << i.name;
    EXPECT_EQ(info.DataSize, i.size) << i.name;
  }
  TRegDataInfo missing;
  EXPECT_FALSE(reg.GetDataInfo("Missing", missing));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  EXPECT_TRUE(reg.DeleteValue("Width"));
  EXPECT_FALSE(reg.ValueExists("Width"));
}

TEST_F(RegistryTest, WrongTypesAndMissingValuesRaise) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kScratch, true));
  reg.WriteString("Text", "12");
  reg.WriteInteger("Number", 3);
  // A wrong type throws rather than converting, so "12" is not read as 12.
  EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Number"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadBool("Missing"), ERegistryException);
  // A missing string reads as empty.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  uint8_t small[2];
  reg.WriteBinaryData("Big", "abcdef", 6);
  // A 2-byte buffer for 6 stored bytes throws rather than truncating the data.
  EXPECT_THROW(reg.ReadBinaryData("Big", small, sizeof small), ERegistryException);
  try {
    reg.ReadInteger("Text");
  } catch (const ERegistryException& e) {
    // The message names the value in quotes.
    EXPECT_STREQ(e.what(), "Invalid data type for 'Text'");
  }
}

}  // namespace

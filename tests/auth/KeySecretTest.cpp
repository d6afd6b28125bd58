// Keys as made and as read back from their text, and the secret check.
#include <gtest/gtest.h>

#include <set>

#include "auth/KeySecret.h"
#include "protocol/Digest.h"
#include "protocol/KeyText.h"

namespace vela {
namespace server {
namespace auth {
namespace {

TEST(KeySecretTest, AMadeKeyReadsBackAndOnlyItsOwnSecretMatches) {
  const NewKey made = makeKey(std::string("app1"), KeyScope{}, 1000);
  const std::optional<PresentedKey> read = parseKeyText(made.text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, made.record.id);
  EXPECT_EQ(read->secret.size(), 64u);  // 256 bits
  EXPECT_EQ(made.record.secretHash, hashSecret(read->secret));
  // The stored hash must not carry the secret in clear.
  EXPECT_EQ(made.record.secretHash.find(read->secret), std::string::npos);
  EXPECT_TRUE(secretMatches(read->secret, made.record.secretHash));

  std::string otherSecret = read->secret;
  // Swaps the last digit for another valid one ('0' becomes '1', anything else '0'), so the length
  // and form stay right and only the value differs.
  otherSecret.back() = otherSecret.back() == '0' ? '1' : '0';
  EXPECT_FALSE(secretMatches(otherSecret, made.record.secretHash));
  // A hash of the wrong length, here short by its first character or empty, must count as no
  // match.
  EXPECT_FALSE(secretMatches(read->secret, made.record.secretHash.substr(1)));
  EXPECT_FALSE(secretMatches(read->secret, ""));
}

TEST(KeySecretTest, KeysNeverRepeat) {
  std::set<std::string> ids, texts;
  for (int i = 0; i < 1000; ++i) {
    // The arguments are the same each time, so any difference between keys comes from the
    // generation itself.
    const NewKey made = makeKey(std::nullopt, KeyScope{}, 0);
    ids.insert(made.record.id);
    texts.insert(made.text);
  }
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(texts.size(), 1000u);
}

TEST(KeySecretTest, OnlyTheExactFormIsAKey) {
  const std::string id(16, 'a');
  const std::string secret(64, '0');
  // The well-formed text has to parse first, or the refusals below would prove nothing.
  ASSERT_TRUE(parseKeyText("vk_" + id + "_" + secret));
  // The last entry keeps the full length: 16 id digits, a separator and the 47 digits left by
  // substr(17) make 64, so only the extra "_" gives it away.
  for (const std::string& text : {
           std::string(),
           "vk_" + id + secret,                          // no separator
           "VK_" + id + "_" + secret,                    // prefix case
           "vk_" + id.substr(1) + "_" + secret,          // short id
           "vk_" + id + "_" + secret.substr(1),          // short secret
           "vk_" + id + "_" + secret + "0",              // long secret
           "vk_" + id + "_" + std::string(64, 'A'),      // upper-case digits
           "vk_" + id + "_" + secret.substr(1) + "g",    // not hex
           "vk_" + id + "_" + secret.substr(1) + " ",    // trailing space
           "vk_" + id + "_" + id + "_" + secret.substr(17),  // a second separator
       }) {
    EXPECT_FALSE(parseKeyText(text)) << text;
  }
}

// What the HTTP side refuses in a target and keeps out of the log.
TEST(KeySecretTest, AKeysTextIsFoundInATargetAsSentOrPercentDecoded) {
  const std::string key = "vk_" + std::string(16, 'a') + "_" + std::string(64, '0');
  const struct {
    std::string target;
    bool holds;
  } cases[] = {
      {"/t?access_token=" + key, true},
      {"/t?k=" + key + "&owner=a", true},
      {"/t/" + key + "/x", true},
      {"/t?k=vk_vk_" + key.substr(3), true},           // a false start before it
      {"/t?k=vk%5F" + key.substr(3), true},            // percent-encoded
      {"/t?k=%76k_" + key.substr(3) + "&b=%zz", true},  // encoded, beside a bad escape
      {"/t?k=" + key.substr(0, key.size() - 1), false},  // one digit short
      {"/t?k=vk_" + std::string(16, 'A') + key.substr(19), false},  // upper-case id
      {"/t?k=vk_" + std::string(16, 'a') + "%5F" + std::string(64, '0'), true},
      {"/thirdtable/namespace/vk_sales/tables?owner=vk_1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holdsKeyText(c.target), c.holds) << c.target;
}

// Kept request hashes were made of the joined text: hashing the pieces must
// give the very same digest (here SHA-256 of "abc"), however they are cut.
TEST(DigestTest, PiecesHashAsTheirJoinedText) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256Hex("abc"), abc);
  EXPECT_EQ(sha256Hex({"abc"}), abc);
  EXPECT_EQ(sha256Hex({"a", "", "bc"}), abc);
  EXPECT_EQ(sha256Hex({"", "ab", "c", ""}), abc);
  const std::string big(300000, 'x');
  EXPECT_EQ(sha256Hex({"POST", "\n", "/t", "\n", big}), sha256Hex("POST\n/t\n" + big));
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela

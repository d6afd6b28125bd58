// The Authorization header: which values present a key, and what each
// refusal says (never the key).
#include <gtest/gtest.h>

#include "auth/BearerHeader.h"

namespace vela {
namespace server {
namespace auth {
namespace {

// Laid out as "vk_", a 16-digit id, "_" and a 64-digit secret, 84 characters in all. The id is all
// ones and the secret all twos, so an assertion can tell which part it has found.
const std::string kKey = "vk_" + std::string(16, '1') + "_" + std::string(64, '2');

TEST(BearerHeaderTest, PresentsTheKeyWithAnyCaseOfTheSchemeAndSpaces) {
  for (const std::string& value : {"Bearer " + kKey, "bearer " + kKey, "BEARER   " + kKey}) {
    // presentedKey takes a pointer to a view, so the string behind it has to outlive the call;
    // value does.
    const std::string_view header = value;
    const auto presented = presentedKey(&header);
    ASSERT_TRUE(std::holds_alternative<PresentedKey>(presented)) << value;
    EXPECT_EQ(std::get<PresentedKey>(presented).id, std::string(16, '1'));
  }
}

TEST(BearerHeaderTest, EachWrongHeaderIsRefusedSayingWhy) {
  struct Case {
    std::optional<std::string> value;
    std::string message;
  };
  // The space after the scheme decides the message: "Bearer" alone, or run into the key, lacks the
  // form, while "Bearer " has it with an empty key and so counts as malformed. Spaces before the
  // key are skipped, but one after it spoils the key.
  const std::vector<Case> cases = {
      {std::nullopt, "the request carries no key"},
      {"", "is not \"Bearer <key>\""},
      {"Basic " + kKey, "is not \"Bearer <key>\""},
      {"Bearer", "is not \"Bearer <key>\""},
      {"Bearer" + kKey, "is not \"Bearer <key>\""},
      {"Bearer ", "the key is malformed"},
      {"Bearer " + kKey + " ", "the key is malformed"},
      {"Bearer " + kKey + ",x", "the key is malformed"},
      {"Bearer app1", "the key is malformed"},
  };
  for (const Case& c : cases) {
    std::string_view header;
    if (c.value) header = *c.value;
    // Null stands for an absent header and must stay distinct from an empty value, which gets a
    // different message.
    const auto presented = presentedKey(c.value ? &header : nullptr);
    ASSERT_TRUE(std::holds_alternative<Refusal>(presented)) << c.value.value_or("(none)");
    const Refusal& refusal = std::get<Refusal>(presented);
    EXPECT_EQ(refusal.status, 401u);
    EXPECT_EQ(refusal.code, ResultCode::Unauthorized);
    EXPECT_NE(refusal.message.find(c.message), std::string::npos) << refusal.message;
    EXPECT_EQ(refusal.message.find(std::string(64, '2')), std::string::npos);
  }
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela

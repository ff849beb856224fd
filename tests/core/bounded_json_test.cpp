// Reading outside JSON within limits: depth and size are judged before the
// parser, which recurses once per level, ever sees the text.
#include <gtest/gtest.h>

#include "core/bounded_json.hpp"

namespace orvalin::core {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(BoundedJson, DepthCountsOnlyStructureOutsideStrings) {
  struct Case {
    std::string text;
    std::optional<std::size_t> depth;
  } cases[] = {
      {"1", 0},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"({"a":"[[[[[[[[[[[[[["})", 1},       // brackets inside a string
      {R"({"a":"\"[[[[[[[[[[","b":[]})", 2},  // an escaped quote does not end the string
      {R"(["\\",[]])", 2},                    // an escaped backslash does not escape the quote
      {nested(128), 128},
      {nested(129), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth(c.text, 128), c.depth) << c.text;
}

TEST(BoundedJson, RefusesWhatIsTooDeepTooLargeOrNoJson) {
  EXPECT_EQ(parse_json(R"({"id":1,"cmd":"status"})"), nlohmann::ordered_json({{"id", 1}, {"cmd", "status"}}));
  // Deep enough to overflow the parser's stack: refused without parsing.
  std::string deep = "{\"id\":" + std::string(500000, '[') + std::string(500000, ']') + "}";
  EXPECT_EQ(parse_json(deep), std::nullopt);
  EXPECT_EQ(parse_json(std::string(100, ' ') + "1", JsonLimits{.max_bytes = 100}), std::nullopt);
  EXPECT_EQ(parse_json(R"({"a":)"), std::nullopt);
  EXPECT_EQ(parse_json(""), std::nullopt);
}

}  // namespace
}  // namespace orvalin::core

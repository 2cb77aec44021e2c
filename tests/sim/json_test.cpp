/*
 * Parses one document and reads its values back through indexing and the typed accessors, then
 * checks that dumped text survives another parse. The second test feeds malformed text and calls
 * accessors of the wrong type, which must both throw std::invalid_argument.
 */
#include "sim/json.h"

#include <gtest/gtest.h>

namespace {

using korvan::sim::Json;

TEST(JsonTest, ParsesAndDumpsTheProtocolsValues) {
  const Json v = Json::Parse(
      R"( {"cmd":"set","fields":{"ctrl_mode":5,"q":[1.5,-2,3e2],"on":true,"none":null},
          "text":"a\"b\\c\n\u00e9"} )");
  EXPECT_EQ(v["cmd"].as_string(), "set");
  EXPECT_EQ(v["fields"]["ctrl_mode"].as_integer(), 5);
  EXPECT_EQ(v["fields"]["q"].as_array().size(), 3u);
  EXPECT_DOUBLE_EQ(v["fields"]["q"].as_array()[2].as_number(), 300.0);
  EXPECT_TRUE(v["fields"]["on"].as_bool());
  EXPECT_TRUE(v["fields"]["none"].is_null());
  // The escape for U+00E9 comes out as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(v["text"].as_string(), "a\"b\\c\n\xc3\xa9");
  EXPECT_TRUE(v["absent"].is_null());
  EXPECT_FALSE(v.contains("absent"));

  // What Dump writes, Parse reads back the same.
  EXPECT_EQ(Json::Parse(v.Dump()).Dump(), v.Dump());
  // Built with b before a, dumped with a first: the keys come out sorted.
  EXPECT_EQ(Json(Json::Object{{"b", Json(1)}, {"a", Json(0.25)}}).Dump(), R"({"a":0.25,"b":1})");
}

TEST(JsonTest, RefusesMalformedTextAndWrongTypes) {
  for (const char* bad :
       {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"open", "1 2", "{\"a\":1,}", "\"\\x\"", "nan"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Json::Parse(bad), std::invalid_argument);
  }
  const Json v = Json::Parse(R"({"n":1.5,"s":"x"})");
  // 1.5 is a number but not a whole one, so it is refused rather than cut to 1.
  EXPECT_THROW(v["n"].as_integer(), std::invalid_argument);
  EXPECT_THROW(v["s"].as_number(), std::invalid_argument);
  EXPECT_THROW(v["n"].as_string(), std::invalid_argument);
  EXPECT_THROW(v.as_array(), std::invalid_argument);
}

} // namespace

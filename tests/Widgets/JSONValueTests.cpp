// JSONValue: conversion from and to JSON, decoding text, accessors, equality and hashing.
#include "Widgets/JSONValue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;

// Holds JSONValue to its two ways in: the conversion from Json, which never fails and puts null in
// place of what JSON cannot express, and decode and decodeJson, which refuse such input. Tables of
// inputs drive both, and the other tests cover the accessors, equality together with hashing, and
// the way back out through any and encoded. Numbers count as doubles whatever number type the Json
// held.
TEST(JSONValue, ConvertsEveryJsonValue)
{
    struct Case {
        Json input;
        JSONValue expected;
    };
    const Case cases[] = {
        { nullptr, JSONValue() },
        { true, JSONValue(true) },
        { 1, JSONValue(1.0) },
        { 18446744073709551615ULL, JSONValue(18446744073709551615.0) },
        { -2.5, JSONValue(-2.5) },
        { "x", JSONValue("x") },
        { Json::array({ 1, "a", nullptr }), JSONValue(JSONValue::Array { 1, "a", nullptr }) },
        { Json { { "lat", 1 }, { "on", false } },
            JSONValue(JSONValue::Object { { "lat", 1 }, { "on", false } }) },
        { Json::binary({ 1, 2 }), JSONValue() },
        { Json(Json::value_t::discarded), JSONValue() },
        { std::numeric_limits<double>::infinity(), JSONValue() },
        { std::nan(""), JSONValue() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue(c.input), c.expected) << c.input.dump();
    }
    // A Boolean is never the number 1, and 1 is never true.
    EXPECT_NE(JSONValue(Json(true)), JSONValue(1));
    EXPECT_NE(JSONValue(Json(1)), JSONValue(true));
}

TEST(JSONValue, AccessorsGiveOnlyTheirOwnCase)
{
    JSONValue text("5");
    EXPECT_EQ(*text.string(), "5");
    EXPECT_FALSE(text.doubleValue());
    EXPECT_FALSE(text.boolValue());
    EXPECT_FALSE(text.array());
    EXPECT_FALSE(JSONValue(0).boolValue());
    // Compared with false instead of being tested as a condition: an empty result would not equal
    // false, so this shows that a value is held.
    EXPECT_EQ(JSONValue(false).boolValue(), false);
    EXPECT_EQ(JSONValue(7).doubleValue(), 7.0);
    EXPECT_TRUE(JSONValue().isNull());
    EXPECT_FALSE(JSONValue(JSONValue::Object {}).isNull());
    EXPECT_TRUE(JSONValue(JSONValue::Object {}).object()->empty());
}

TEST(JSONValue, ZeroAndNegativeZeroAreEqualAndHashAlike)
{
    std::hash<JSONValue> hash;
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    // The two zeros compare equal but differ in their sign bit, so a hash of the raw bits would
    // break the rule that equal values hash alike.
    EXPECT_EQ(hash(JSONValue(0.0)), hash(JSONValue(-0.0)));
    JSONValue::Array positive { 0.0, "a" };
    JSONValue::Array negative { -0.0, "a" };
    // The same rule has to hold for zeros inside an array, whose hash depends on its elements.
    EXPECT_EQ(hash(JSONValue(positive)), hash(JSONValue(negative)));
    EXPECT_EQ(JSONValue(Json(3)), JSONValue(Json(3.0)));
    EXPECT_EQ(hash(JSONValue(Json(3))), hash(JSONValue(Json(3.0))));
    // Both are empty, so only the kind of value can tell their hashes apart.
    EXPECT_NE(hash(JSONValue(JSONValue::Array {})), hash(JSONValue(JSONValue::Object {})));
    EXPECT_NE(JSONValue(JSONValue::Array { 1, 2 }), JSONValue(JSONValue::Array { 2, 1 }));
}

TEST(JSONValue, AnyGivesFloatingPointNumbersAndKeepsStructure)
{
    JSONValue value(JSONValue::Object { { "n", 3 }, { "list", JSONValue::Array { true, nullptr, "s" } } });
    Json any = value.any();
    // Checked separately because Json finds the integer 3 and 3.0 equal, so the comparison below
    // would pass for an integer too.
    EXPECT_TRUE(any["n"].is_number_float());
    EXPECT_EQ(any, (Json { { "n", 3.0 }, { "list", Json::array({ true, nullptr, "s" }) } }));
    EXPECT_EQ(JSONValue(any), value);
    EXPECT_TRUE(JSONValue().any().is_null());
    Json converted = value;
    EXPECT_EQ(converted, any);
}

TEST(JSONValue, DecodingRefusesWhatJsonTextCannotHold)
{
    struct Case {
        const char* text;
        std::optional<JSONValue> expected;
    };
    // A number too small for a double becomes 0, while one too large is refused, also when it is
    // nested in an array.
    const Case cases[] = {
        { "null", JSONValue() },
        { "false", JSONValue(false) },
        { "12", JSONValue(12) },
        { "\"a\"", JSONValue("a") },
        { R"([1, {"b": [true]}])",
            JSONValue(JSONValue::Array { 1, JSONValue::Object { { "b", JSONValue::Array { true } } } }) },
        { "1e-400", JSONValue(0) },
        { "1e999", std::nullopt },
        { "[1, -1e999]", std::nullopt },
        { "NaN", std::nullopt },
        { "{", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto decoded = JSONValue::decode(c.text);
        // Stops the test on a mismatch, because value() below may only be asked of a successful
        // result.
        ASSERT_EQ(decoded.ok(), c.expected.has_value()) << c.text;
        if (c.expected) {
            EXPECT_EQ(decoded.value(), *c.expected) << c.text;
        }
    }
    // Built in memory, these reach decodeJson without a parser to stop them; the plain conversion
    // turns the same kinds of value into null.
    EXPECT_FALSE(JSONValue::decodeJson(Json::array({ 1, std::numeric_limits<double>::infinity() })));
    EXPECT_FALSE(JSONValue::decodeJson(Json::binary({ 1 })));
    EXPECT_EQ(JSONValue(JSONValue::Object { { "a", JSONValue::Array { 1.5, nullptr } } }).encoded(),
        R"({"a":[1.5,null]})");
}

// A value made in memory, not parsed, may nest deeper than any text is let in: decoding refuses it, and the
// conversion that never fails keeps the levels up to the limit and puts null below them.
TEST(JSONValue, ValuesNestedDeeperThanTheLimitAreCutSafely)
{
    auto nested = [](int depth) {
        Json value = 0;
        for (int level = 0; level < depth; ++level) {
            Json outer = Json::array();
            // Wraps from the inside out, so nested(2) is [[0]]. Moving keeps each step cheap; a
            // copy would duplicate all the levels made so far.
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    auto depthOf = [](const JSONValue& value) {
        int depth = 0;
        // Walks down in a loop, so depth costs no stack. It relies on each array having a first
        // element and ends at the first value that is not an array.
        for (const JSONValue* level = &value; level->array(); level = &level->array()->front())
            ++depth;
        return depth;
    };
    // The limit itself is still accepted; one level more, below, is refused.
    EXPECT_TRUE(JSONValue::decodeJson(nested(maximumJsonDepth)));
    // Just past the limit, and so deep that recursing through all the levels could exhaust the
    // stack.
    for (int depth : { maximumJsonDepth + 1, 100'000 }) {
        Json deep = nested(depth);
        Result<JSONValue> decoded = JSONValue::decodeJson(deep);
        ASSERT_FALSE(decoded) << depth;
        EXPECT_NE(decoded.error().find("nested"), std::string::npos) << decoded.error();
        JSONValue converted(deep);
        EXPECT_EQ(depthOf(converted), maximumJsonDepth) << depth;
        // Each level kept adds "[" and "]", and the null adds 4 characters: two levels would give
        // "[[null]]", 2 * 2 + 4 = 8.
        EXPECT_EQ(converted.any().dump().size(), 2 * maximumJsonDepth + 4) << depth; // "null" at the bottom
    }
}

/*
 * Checks the object tree and the colour text functions on small fixed inputs. The tree tests share
 * a fixture that GoogleTest builds afresh for each test, so one test can destroy or switch off
 * nodes without affecting the next. They look nodes up by path, capture the log of failed lookups
 * in a string, and watch lifetime handles expire as nodes go. The colour tests send text through
 * parseColor and, for the round trip, out through formatColor and back.
 */
#include "platform/ui.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Ownership of the new object moves into the parent; the returned reference dangles once that
// object is destroyed.
Object& add(Object& parent, const std::string& name) {
    return parent.addChild(std::make_unique<Object>(name));
}

// root
//  +- A
//  |  +- B
//  |  |  +- C
//  |  +- D
//  +- E
class ObjectTreeTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so a parent must stand above the children
    // added to it.
    Object root{""};
    Object& a = add(root, "A");
    Object& b = add(a, "B");
    Object& c = add(b, "C");
    Object& d = add(a, "D");
    Object& e = add(root, "E");
};

TEST_F(ObjectTreeTest, FindWalksSlashPaths) {
    struct Case {
        Object* from;
        const char* path;
        Object* expected;
    };
    // From the root, "A/B/../D" goes down to B, back up to A and then to D. Doubled and trailing
    // slashes are skipped, so "A//B" and "A/B/" both end at B. Climbing above the root gives null
    // even when a valid name follows, as in "../A", and names are case-sensitive, so "a" finds
    // nothing.
    const Case cases[] = {
        {&root, "A/B/C", &c},   {&root, "A", &a},         {&root, "", &root},
        {&root, "A/B/..", &a},  {&root, "A/B/../D", &d},  {&root, "A//B", &b},
        {&root, "./A", &a},     {&root, "A/B/", &b},      {&b, "..", &a},
        {&b, "../D", &d},       {&b, "../../E", &e},      {&b, "", &b},
        {&b, "C", &c},          {&root, "Z", nullptr},    {&root, "A/Z/C", nullptr},
        {&root, "..", nullptr}, {&root, "../A", nullptr}, {&root, "A/B/C/D", nullptr},
        {&root, "a", nullptr},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(tc.from->find(tc.path), tc.expected)
            << "'" << tc.path << "' from '" << tc.from->path() << "'";
}

TEST_F(ObjectTreeTest, PathIsFromTheSceneRoot) {
    EXPECT_EQ(c.path(), "A/B/C");
    EXPECT_EQ(e.path(), "E");
    EXPECT_EQ(root.path(), "");
}

TEST_F(ObjectTreeTest, RequireLogsWhatIsMissingAndWhereTheSearchStarted) {
    std::ostringstream text;
    // The sink keeps a reference to the stream, so text must be declared before the logger and
    // outlive it.
    spdlog::logger log("ui", std::make_shared<spdlog::sinks::ostream_sink_st>(text));

    EXPECT_EQ(b.require("C", log), &c);
    EXPECT_EQ(text.str(), "");

    EXPECT_EQ(b.require("Nope/C", log), nullptr);
    EXPECT_THAT(text.str(), HasSubstr("'Nope/C'"));
    EXPECT_THAT(text.str(), HasSubstr("'A/B'"));

    // Clearing the stream keeps the first message from satisfying the checks on the second.
    text.str("");
    EXPECT_EQ(root.require("Gone", log), nullptr);
    EXPECT_THAT(text.str(), HasSubstr("'Gone'"));
    EXPECT_THAT(text.str(), HasSubstr("scene root"));
}

TEST_F(ObjectTreeTest, ActiveInHierarchyNeedsEveryParentActive) {
    a.setActive(false);
    EXPECT_TRUE(c.activeSelf());
    EXPECT_FALSE(c.activeInHierarchy());
    EXPECT_FALSE(a.activeInHierarchy());
    EXPECT_TRUE(e.activeInHierarchy());

    a.setActive(true);
    c.setActive(false);
    EXPECT_FALSE(c.activeInHierarchy());
    EXPECT_TRUE(b.activeInHierarchy());
}

TEST_F(ObjectTreeTest, LifetimeExpiresWhenTheObjectOrAParentIsDestroyed) {
    // Handles are taken up front because the references a to d dangle after a.destroy().
    auto aLife = a.lifetime(), cLife = c.lifetime(), eLife = e.lifetime();
    Object* copy = e.clone();
    ASSERT_NE(copy, nullptr);
    auto copyLife = copy->lifetime();

    a.destroy(); // takes B and C with it
    EXPECT_TRUE(aLife.expired());
    EXPECT_TRUE(cLife.expired());
    EXPECT_FALSE(eLife.expired());
    EXPECT_EQ(root.find("A"), nullptr);

    copy->destroy(); // a clone has a lifetime of its own
    EXPECT_TRUE(copyLife.expired());
    EXPECT_FALSE(eLife.expired());
    // The count alone would not tell E from its clone, so the address is compared as well.
    ASSERT_EQ(root.children().size(), 1u);
    EXPECT_EQ(root.children()[0].get(), &e);

    auto rootLife = root.lifetime();
    root.destroy(); // the scene root has no parent to leave
    EXPECT_FALSE(rootLife.expired());
}

TEST_F(ObjectTreeTest, VisitSurvivesDestroyAndCloneOnTheWay) {
    Object& template_ = add(e, "Template");
    add(template_, "Icon");
    std::vector<std::string> visited;
    root.visit([&](Object& o) {
        visited.push_back(o.name());
        if (&o == &a) {
            c.destroy(); // below an object being visited, not yet reached
            e.child("Template")->clone()->setName("Copy");
        }
        if (&o == &d)
            e.child("Template")->child("Icon")->destroy(); // a later part of the tree
    });
    // C is gone before the walk reaches it, and Copy, added under E during the visit to A, is
    // still picked up. Template loses its Icon during the visit to D, after the clone was made, so
    // the Icon listed last is the one under Copy.
    EXPECT_THAT(visited, ElementsAre("", "A", "B", "D", "E", "Template", "Copy", "Icon"));
}

TEST(ColorTest, ParsesHexAndFloatLists) {
    struct Case {
        const char* text;
        Color expected;
    };
    // Hex pairs are divided by 255, so 80 becomes 128/255, about 0.502 and not 0.5. Alpha is 1
    // when the text gives three components.
    const Case cases[] = {
        {"#FF0000", {1.f, 0.f, 0.f, 1.f}},
        {"#ff8000", {1.f, 128.f / 255.f, 0.f, 1.f}},
        {"#00FF0080", {0.f, 1.f, 0.f, 128.f / 255.f}},
        {"#00000000", {0.f, 0.f, 0.f, 0.f}},
        {"1,0.5,0,0.25", {1.f, 0.5f, 0.f, 0.25f}},
        {"0.2,0.4,0.6", {0.2f, 0.4f, 0.6f, 1.f}},
    };
    for (const auto& tc : cases) {
        auto c = parseColor(tc.text);
        ASSERT_TRUE(c) << tc.text;
        EXPECT_FLOAT_EQ(c->r, tc.expected.r) << tc.text;
        EXPECT_FLOAT_EQ(c->g, tc.expected.g) << tc.text;
        EXPECT_FLOAT_EQ(c->b, tc.expected.b) << tc.text;
        EXPECT_FLOAT_EQ(c->a, tc.expected.a) << tc.text;
    }
}

TEST(ColorTest, RejectsMalformedColours) {
    // Hex text needs exactly six or eight digits. "#-1-1-1", "#+F0000" and "#FF 000" have six
    // characters after the sign, so a length check alone would let them through to a number parser
    // that tolerates signs or spaces.
    for (const char* text :
         {"", "#", "#FFF", "#FF00000", "#FF0000001", "#GG0000", "#FF 000", "#-1-1-1", "#+F0000", "red", "1,2",
          "1,,2", "a,b,c", "1,2,3,4,5", "1,2,3,", ",1,2,3", "1;2;3"})
        EXPECT_FALSE(parseColor(text)) << "'" << text << "'";
}

TEST(ColorTest, FormatsAsFloatListThatParsesBack) {
    EXPECT_EQ(formatColor({1.f, 0.5f, 0.f, 1.f}), "1,0.5,0,1");
    EXPECT_EQ(formatColor({0.f, 0.f, 0.f, 0.f}), "0,0,0,0");

    const Color accent = *parseColor("#FFB627");
    // B6 is 182, and 182/255 is 0.7137, written as 0.714. Three decimals lose at most 0.0005,
    // which is why the values read back are compared within 0.001.
    EXPECT_EQ(formatColor(accent), "1,0.714,0.153,1");
    auto back = parseColor(formatColor(accent));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->g, accent.g, 0.001);
    EXPECT_NEAR(back->b, accent.b, 0.001);
}

} // namespace
} // namespace lumbrik

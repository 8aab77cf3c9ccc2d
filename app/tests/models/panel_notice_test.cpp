/*
 * Checks how notices and tickets are read from a panel's JSON and how markup in a notice becomes
 * plain text. Both kinds of reader throw JsonReadError on a wrong type, but notices refuse
 * fractional numbers while tickets cut them to whole ones. Short markup goes through a Notice and
 * its plainContent, and very long input goes straight to panelTextToPlain. Each test builds its
 * own input.
 */
#include "models/panel_notice.h"
#include "models/panel_text.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

TEST(NoticeReader, ReadsMembersAndRefusesWrongTypes) {
    // The null image address counts as absent, and the unknown "extra" member is skipped.
    auto n =
        Notice::fromJson(Json::parse(R"({"id":7,"title":"T","content":"<b>x</b>","tags":["a",5,true],"show":1,
                                   "img_url":null,"created_at":1,"updated_at":2,"extra":{"deep":[1]}})"));
    EXPECT_EQ(n.id, 7);
    EXPECT_EQ(n.title, "T");
    // Tags that are not text are converted instead of refused.
    EXPECT_EQ(n.tags, (std::vector<std::string>{"a", "5", "true"}));
    // No member is required: an empty object gives the same notice as the default constructor.
    EXPECT_EQ(Notice::fromJson(Json::parse("{}")), Notice{});

    struct Case {
        const char *json;
        const char *why;
    } refused[] = {
        {R"({"id":3.0})", "a fractional id"},
        {R"({"id":"3"})", "a text id"},
        {R"({"show":true})", "a boolean show"},
        {R"({"title":1})", "a numeric title"},
        {R"({"img_url":2})", "a numeric image address"},
        {R"({"created_at":1.5})", "a fractional time"},
        {R"([])", "not an object"},
    };
    for (const auto &c : refused)
        EXPECT_THROW(Notice::fromJson(Json::parse(c.json)), JsonReadError) << c.why;
    // One bad item fails the whole list; it is not left out quietly.
    EXPECT_THROW(noticesFromJson(Json::parse(R"([{"id":1},{"id":1.5}])")), JsonReadError);
    EXPECT_THROW(noticesFromJson(Json::parse(R"({"id":1})")), JsonReadError);
    EXPECT_THROW(noticesFromJson(Json::parse(R"([1])")), JsonReadError);
    EXPECT_EQ(noticesFromJson(Json::parse(R"([{"id":2},{"id":1}])")).size(), 2u);
}

// Only a tag that matches exactly makes a popup, so a trailing blank prevents it. Tags of another
// shape are no error; they count as absent.
TEST(NoticeReader, PopupTagOnlyInsideAnArray) {
    struct Case {
        const char *json;
        bool popup;
        // An empty array still counts as having tags, unlike null or a missing member.
        bool hasTags;
    } cases[] = {
        {R"({"tags":["news","弹窗"]})", true, true},
        {R"({"tags":["弹窗 "]})", false, true},
        {R"({"tags":"弹窗"})", false, false},
        {R"({"tags":{"a":"弹窗"}})", false, false},
        {R"({"tags":null})", false, false},
        {R"({})", false, false},
        {R"({"tags":[]})", false, true},
    };
    for (const auto &c : cases) {
        auto n = Notice::fromJson(Json::parse(c.json));
        EXPECT_EQ(n.isPopup(), c.popup) << c.json;
        EXPECT_EQ(n.tags.has_value(), c.hasTags) << c.json;
    }
}

TEST(NoticePlainContent, StripsTagsAndTrims) {
    // Tags are found before entities are decoded, so "&lt;b&gt;" ends as a visible "<b>". In
    // "<p>a</p><br><p>b</p>" the paragraph ends one line and the break adds a blank one, while
    // empty paragraphs add nothing. Newlines inside a paragraph's source become blanks, but free
    // text keeps its own, with longer runs cut to one blank line. Numbers that are no valid
    // character become U+FFFD.
    struct Case {
        const char *content;
        const char *plain;
    } cases[] = {
        {"<p>Hello <b>big</b> world</p>   \n", "Hello big world"},
        {"a < b", "a < b"},
        {"<p>a < b</p>", "a < b"}, // a "<" before a blank opens no tag
        {"x <unclosed", "x <unclosed"},
        {"<a href=\"https://evil\">click</a>", "click"},
        {"<script>alert(1)</script>ok", "ok"},   // code is not text
        {"<STYLE>p{}</style>ok", "ok"},
        {"<script>never closed", ""},
        {"1 > 0", "1 > 0"},
        {"<<b>>", "<>"},
        {"\xC2\xA0 text \xE3\x80\x80", "text"},
        {"   ", ""},
        {"", ""},
        // Block tags and <br> end lines; the words on either side never run together.
        {"中文<br/>内容", "中文\n内容"},
        {"<p>Nodes restart at 03:30.</p><p>Please reconnect.</p>", "Nodes restart at 03:30.\nPlease reconnect."},
        {"<div>a</div>\n\n<div>b</div>", "a\nb"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"<p>a</p><p></p><p></p><p>b</p>", "a\nb"},
        {"<p>a</p><br><p>b</p>", "a\n\nb"},
        {"<h2>Title</h2>Text", "Title\nText"},
        {"<p>wrapped\n   source   text</p>", "wrapped source text"},
        // Entities: named, numeric and hexadecimal; unknown or broken ones stay as written.
        {"9&ndash;5 &amp; more&hellip;", "9\u20135 & more\u2026"},
        {"&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>"},
        {"&#20013;&#x6587; &#X41;", "中文 A"},
        {"&#0; &#xD800; &#99999999;", "\uFFFD \uFFFD \uFFFD"},
        {"&nosuch; &amp &#; &#x;", "&nosuch; &amp &#; &#x;"},
        {"Tom&nbsp;&amp;&nbsp;Jerry", "Tom\u00A0&\u00A0Jerry"},
        // Free text keeps its lines.
        {"line one\nline two\r\nline three", "line one\nline two\nline three"},
        {"a\n\n\n\nb", "a\n\nb"},
    };
    for (const auto &c : cases) {
        Notice n;
        n.content = c.content;
        EXPECT_EQ(n.plainContent(), c.plain) << c.content;
    }
    // Long runs of brackets and ampersands stay linear and intact.
    std::string many(200000, '<');
    // None of these brackets is followed by a tag name, so all of them stay as text.
    EXPECT_EQ(panelTextToPlain(many).size(), many.size());
    std::string tags;
    for (int i = 0; i < 50000; ++i) tags += "<br";
    tags += ">";
    // The single ">" at the very end closes the whole run as one tag. Searching for it anew from
    // each of the 50000 "<br" would take quadratic time.
    EXPECT_EQ(panelTextToPlain(tags), "");
    std::string amps(200000, '&');
    EXPECT_EQ(panelTextToPlain(amps), amps);
}

TEST(TicketReader, NumbersAreMadeWhole) {
    // Fractions are cut toward zero, so 1.9 becomes 1 and -3.2 becomes -3, not -4.
    auto t = Ticket::fromJson(
        Json::parse(R"({"id":4.0,"subject":"S","level":1.9,"status":2,"created_at":10.7,"updated_at":-3.2,
                                   "reply_status":1,"user_id":1})"));
    EXPECT_EQ(t.id, 4);
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.status, 2);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.createdAt, 10);
    EXPECT_EQ(t.updatedAt, -3);
    // Being lenient with fractions does not extend to other types: texts and booleans are refused,
    // and so is 1e300, which no integer member can hold.
    for (const char *bad : {R"({"id":"4"})", R"({"level":true})", R"({"subject":3})", R"({"status":1e300})", "7"})
        EXPECT_THROW(Ticket::fromJson(Json::parse(bad)), JsonReadError) << bad;
    EXPECT_THROW(ticketsFromJson(Json::parse(R"({"id":1})")), JsonReadError);
}

TEST(TicketDetailReader, ConversationOnlyFromAnArray) {
    auto d = TicketDetail::fromJson(Json::parse(R"({"id":3,"status":0,"message":[
        {"id":1,"message":"hi","created_at":5,"is_me":true},{"message":"yo","is_me":false,"created_at":6.5}]})"));
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_TRUE(d.messages[0].isMe);
    // Message times are cut like ticket times, and this message also shows that an id may be
    // missing.
    EXPECT_EQ(d.messages[1].createdAt, 6);
    EXPECT_TRUE(d.isOpen());
    // A conversation that is not an array reads as empty, so the ticket itself stays usable.
    for (const char *empty : {R"({"message":null})", R"({"message":{"a":1}})", R"({"message":"x"})", "{}"})
        EXPECT_TRUE(TicketDetail::fromJson(Json::parse(empty)).messages.empty()) << empty;
    // Inside a real array a bad message fails the whole ticket. A 1 is not taken for true in
    // is_me.
    for (const char *bad : {R"({"message":[1]})", R"({"message":[{"is_me":1}]})", R"({"id":"3"})",
                            R"({"message":[{"message":2}]})", R"({"status":"0"})"})
        EXPECT_THROW(TicketDetail::fromJson(Json::parse(bad)), JsonReadError) << bad;
}

} // namespace
} // namespace novarel

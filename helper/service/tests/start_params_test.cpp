/*
 * Checks decodeStartParams against tables of JSON bodies: the ones it accepts, the ones whose
 * record does not fit, and the ones that are broken as JSON. Accepted bodies are compared member
 * by member. Refused ones are compared by their description, exactly for record faults and by
 * substring for syntax faults. SCOPED_TRACE puts the current row's body into a failure message,
 * and a failed ASSERT ends the test at that row while a failed EXPECT lets later rows run.
 */
#include "start_params.h"

#include <gtest/gtest.h>

#include <string>

namespace novarel::hub {
namespace {

// The expected values are C strings, so a row cannot expect a value with a NUL inside it.
struct Decoded {
    const char *body;
    const char *path;
    const char *arg;
    const char *token;
};

TEST(StartParamsTest, AcceptsBothFormsAndSkipsOtherMembers) {
    const Decoded cases[] = {
        {R"({"path":"p","arg":"1","token":"t"})", "p", "1", "t"},
        {" \r\n\t{\"token\" : \"t\", \"arg\":\"1\", \"path\":\"p\"}\n ", "p", "1", "t"},
        {R"({"path":"p","x":{"a":[1,-2.5e3,{"b":null}],"c":true},"arg":"1","y":[],"token":"t","z":{}})", "p", "1",
         "t"},
        {R"(["p","1","t"])", "p", "1", "t"},
        {R"({"path":"C:\\Program Files\\A \"b\"","arg":"","token":"\u00e9\ud83d\ude00\n\/"})",
         "C:\\Program Files\\A \"b\"", "", "\xc3\xa9\xf0\x9f\x98\x80\n/"},
        {"[\"\xe4\xb8\xad\",\"1\",\"t\"]", "\xe4\xb8\xad", "1", "t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = decodeStartParams(c.body);
        // The streamed part is evaluated only when the assertion fails, so std::get does not throw
        // for a row that decoded.
        ASSERT_TRUE(std::holds_alternative<StartParams>(result)) << std::get<StartParamsError>(result).description;
        const auto &params = std::get<StartParams>(result);
        EXPECT_EQ(params.path, c.path);
        EXPECT_EQ(params.arg, c.arg);
        EXPECT_EQ(params.token, c.token);
    }
}

// Owns its text because some bodies are put together at run time from repeated brackets.
struct Refused {
    std::string body;
    std::string description;
};

// Columns count from 1 and point at the start of the offending key or value, or at the closing
// bracket when something is missing. The second "path" key opens at column 13, and the body
// without a token is 22 characters long, so its brace is column 22. When path and arg are both
// absent, path is the one named.
TEST(StartParamsTest, RecordFaultsNameTheMemberAndThePlace) {
    const Refused cases[] = {
        {R"({"path":"p","path":"q","arg":"1","token":"t"})", "duplicate field `path` at line 1 column 13"},
        {R"({"path":"p","arg":"1"})", "missing field `token` at line 1 column 22"},
        {R"({"token":"t"})", "missing field `path` at line 1 column 13"},
        {R"({"path":"p","arg":1,"token":"t"})", "invalid type: integer `1`, expected a string at line 1 column 19"},
        {R"({"path":null,"arg":"1","token":"t"})", "invalid type: null, expected a string at line 1 column 9"},
        {R"(["p",["1"],"t"])", "invalid type: sequence, expected a string at line 1 column 6"},
        {R"(["p","1"])", "invalid length 2, expected struct StartParams with 3 elements at line 1 column 9"},
        {R"([])", "invalid length 0, expected struct StartParams with 3 elements at line 1 column 2"},
        {R"("p")", "invalid type: string \"p\", expected struct StartParams at line 1 column 1"},
        {R"(12.5)", "invalid type: floating point `12.5`, expected struct StartParams at line 1 column 1"},
        {"{\n  \"path\": \"p\",\n  \"arg\": 5,\n  \"token\": \"t\"\n}",
         "invalid type: integer `5`, expected a string at line 3 column 10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = decodeStartParams(c.body);
        ASSERT_TRUE(std::holds_alternative<StartParamsError>(result));
        EXPECT_EQ(std::get<StartParamsError>(result).description, c.description);
    }
}

// A row ending in a bare "column" leaves the number open. In the last row five characters precede
// the brackets, so column 134 is the 129th bracket: nesting is refused there, even inside a member
// that is otherwise skipped.
TEST(StartParamsTest, SyntaxFaultsCarryThePosition) {
    const Refused cases[] = {
        {"", " at line 1 column 1"},
        {R"(["p","1","t","x"])", " at line 1 column 13"},
        {R"({"path":"p","arg":"1","token":"t"} x)", " at line 1 column 36"},
        {R"({"path":"p","arg":"1","token":"t"}{})", " at line 1 column 35"},
        {R"({"path":"p",})", " at line 1 column 13"},
        {R"({"path":"p" "arg":"1"})", " at line 1 column 13"},
        {R"({path:"p"})", " at line 1 column 2"},
        {"{\"path\":\"a\tb\"}", " at line 1 column 11"},
        {"{\"path\":\"\xff\"}", " at line 1 column 10"},
        {R"({"path":"\ud800x","arg":"1","token":"t"})", " at line 1 column"},
        {R"({"path":"p","arg":"1","token":"t","n":01})", " at line 1 column"},
        {R"({"path":"p","arg":"1","token":"t","n":tru})", " at line 1 column"},
        {R"({"path":"p","arg":"1","token":"t)", " at line 1 column"},
        {std::string(200, '[') + std::string(200, ']'), " at line 1 column"},
        {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", " at line 1 column 134"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = decodeStartParams(c.body);
        ASSERT_TRUE(std::holds_alternative<StartParamsError>(result));
        const std::string &description = std::get<StartParamsError>(result).description;
        // Only the position is compared; the wording in front of it is free to change.
        EXPECT_NE(description.find(c.description), std::string::npos) << description;
        // A syntax fault takes precedence over an incomplete record: {"path":"p",} also lacks arg
        // and token, yet the stray brace is what must be reported.
        EXPECT_EQ(description.find("missing field"), std::string::npos) << description;
    }
}

} // namespace
} // namespace novarel::hub

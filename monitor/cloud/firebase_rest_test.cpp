#include "monitor/cloud/firebase_rest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cloud {
namespace {

// 39 characters, like the real key; no error text may ever show it.
constexpr const char* API_KEY = "AIzaSyTestKeyThatMustNeverBeLogged12345";
constexpr const char* ISSUE_URL = "https://fn.test/issue_device_token";
constexpr const char* BASE_URL =
    "https://store.test/v1/projects/proj-1/databases/(default)/documents";
const std::string SIGN_IN_URL =
    std::string("https://auth.test/v1/accounts:signInWithCustomToken?key=") + API_KEY;
const std::string REFRESH_URL = std::string("https://token.test/v1/token?key=") + API_KEY;

CloudSettings test_settings() {
  return CloudSettings{"proj-1",
                       API_KEY,
                       "https://fn.test",
                       "https://auth.test/",
                       "https://token.test",
                       "https://store.test"};
}

// Answers requests from a script, in order, and records every request.
class ScriptedHttps final : public platform::HttpsClient {
 public:
  void answer(int status, std::string body) {
    replies_.push_back({status, std::move(body), false});
  }
  // A transport failure whose text quotes the whole address, as some
  // transports' texts do.
  void fail() { replies_.push_back({0, "", true}); }

  platform::Status send(const platform::HttpsRequest& request,
                        platform::HttpsResponse& response) override {
    requests.push_back(request);
    if (replies_.empty()) {
      ADD_FAILURE() << "unscripted request " << request.method << " " << request.url;
      return platform::Status::failure("no scripted reply");
    }
    const Reply reply = replies_.front();
    replies_.pop_front();
    if (reply.transport_failure) {
      return platform::Status::failure("Couldn't connect to server: " + request.url);
    }
    response.status = reply.status;
    response.body = reply.body;
    return platform::Status::ok();
  }

  bool all_used() const { return replies_.empty(); }

  // "METHOD url" of each request so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const auto& request : requests) result.push_back(request.method + " " + request.url);
    return result;
  }

  std::vector<platform::HttpsRequest> requests;

 private:
  struct Reply {
    int status;
    std::string body;
    bool transport_failure;
  };
  std::deque<Reply> replies_;
};

class SteppedClock final : public platform::Clock {
 public:
  double now() override { return time; }
  platform::LocalTime local_time(double) override { return {}; }
  std::unique_ptr<platform::WaitableEvent> create_event() override { return nullptr; }
  double time = 1'000'000;
};

std::string header(const platform::HttpsRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// Equal values of the same kind, all the way down: a boolean is not the
// integer 1, a timestamp's text is not a Timestamp.
bool same_kind_and_value(const FieldValue& a, const FieldValue& b) {
  if (a.kind().index() != b.kind().index()) return false;
  if (const FieldMap* x = a.as_map()) {
    const FieldMap* y = b.as_map();
    if (x->size() != y->size()) return false;
    auto p = x->begin();
    for (auto q = y->begin(); q != y->end(); ++p, ++q) {
      if (p->first != q->first || !same_kind_and_value(p->second, q->second)) return false;
    }
    return true;
  }
  if (const FieldList* x = a.as_list()) {
    const FieldList* y = b.as_list();
    if (x->size() != y->size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same_kind_and_value((*x)[i], (*y)[i])) return false;
    }
    return true;
  }
  return same_value(a, b);
}

// ---------------------------------------------------------------------------
// Encoding and decoding of documents, one table for both directions.

enum class Way { both, encode_only, decode_only };

struct CodecCase {
  const char* name;
  FieldMap local;
  std::string wire;  // a document object
  Way way;
};

// A document whose one field "v" is `value`.
std::string doc(const std::string& value) { return R"({"fields":{"v":)" + value + "}}"; }
FieldMap one(FieldValue value) { return FieldMap{{"v", std::move(value)}}; }

constexpr double NOON = 1772452800;  // 2026-03-02T12:00:00Z

TEST(FirestoreCodec, DocumentsEncodeAndDecodeAsTheRestFormSpellsThem) {
  const CodecCase cases[] = {
      {"document without fields", {}, R"({"name":"projects/p/documents/pcs/x"})", Way::decode_only},
      {"empty fields", {}, R"({"fields":{}})", Way::both},
      {"fields keep their order", FieldMap{{"z", 1}, {"a", "x"}},
       R"({"fields":{"z":{"integerValue":"1"},"a":{"stringValue":"x"}}})", Way::both},
      {"null", one(nullptr), doc(R"({"nullValue":null})"), Way::both},
      {"true is a boolean, never an integer", one(true), doc(R"({"booleanValue":true})"),
       Way::both},
      {"false", one(false), doc(R"({"booleanValue":false})"), Way::both},
      {"zero", one(0), doc(R"({"integerValue":"0"})"), Way::both},
      {"integers travel as text", one(120), doc(R"({"integerValue":"120"})"), Way::both},
      {"64-bit extremes", FieldMap{{"max", INT64_MAX}, {"min", INT64_MIN}},
       R"({"fields":{"max":{"integerValue":"9223372036854775807"},)"
       R"("min":{"integerValue":"-9223372036854775808"}}})",
       Way::both},
      {"an integer as a JSON number", one(7), doc(R"({"integerValue":7})"), Way::decode_only},
      {"real", one(2.5), doc(R"({"doubleValue":2.5})"), Way::both},
      {"infinite real", one(-std::numeric_limits<double>::infinity()),
       doc(R"({"doubleValue":"-Infinity"})"), Way::both},
      {"text", one("olá, São Paulo"), doc(R"({"stringValue":"olá, São Paulo"})"), Way::both},
      {"timestamp cut, not rounded, to milliseconds", one(Timestamp{NOON + 0.999999}),
       doc(R"({"timestampValue":"2026-03-02T12:00:00.999Z"})"), Way::encode_only},
      {"timestamp whose milliseconds the double holds just below", one(Timestamp{NOON + 0.001}),
       doc(R"({"timestampValue":"2026-03-02T12:00:00.001Z"})"), Way::encode_only},
      {"timestamp on the second", one(Timestamp{NOON}),
       doc(R"({"timestampValue":"2026-03-02T12:00:00.000Z"})"), Way::encode_only},
      {"timestamp before 1970", one(Timestamp{-0.25}),
       doc(R"({"timestampValue":"1969-12-31T23:59:59.750Z"})"), Way::encode_only},
      {"incoming timestamp without fraction stays text", one("2026-03-02T12:00:00Z"),
       doc(R"({"timestampValue":"2026-03-02T12:00:00Z"})"), Way::decode_only},
      {"incoming timestamp with milliseconds stays text", one("2026-03-02T12:00:00.123Z"),
       doc(R"({"timestampValue":"2026-03-02T12:00:00.123Z"})"), Way::decode_only},
      {"incoming timestamp with microseconds stays text", one("2026-03-02T12:00:00.123456Z"),
       doc(R"({"timestampValue":"2026-03-02T12:00:00.123456Z"})"), Way::decode_only},
      {"map", one(FieldMap{{"b", 1}, {"a", FieldList{true}}}),
       doc(R"({"mapValue":{"fields":{"b":{"integerValue":"1"},)"
           R"("a":{"arrayValue":{"values":[{"booleanValue":true}]}}}}})"),
       Way::both},
      {"empty map", one(FieldMap{}), doc(R"({"mapValue":{"fields":{}}})"), Way::both},
      {"map without fields", one(FieldMap{}), doc(R"({"mapValue":{}})"), Way::decode_only},
      {"list", one(FieldList{1, "x", nullptr}),
       doc(R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"},)"
           R"({"nullValue":null}]}})"),
       Way::both},
      {"empty list", one(FieldList{}), doc(R"({"arrayValue":{"values":[]}})"), Way::both},
      {"list without values", one(FieldList{}), doc(R"({"arrayValue":{}})"), Way::decode_only},
      {"geographic point", one(nullptr),
       doc(R"({"geoPointValue":{"latitude":38.7,"longitude":-9.1}})"), Way::decode_only},
      {"reference", one(nullptr), doc(R"({"referenceValue":"projects/p/databases/d/x"})"),
       Way::decode_only},
      {"bytes", one(nullptr), doc(R"({"bytesValue":"AAE="})"), Way::decode_only},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.way != Way::decode_only) {
      EXPECT_EQ(Json::object({{"fields", _doc_to_fields(c.local)}}).dump(),
                Json::parse(c.wire).dump());
    }
    if (c.way != Way::encode_only) {
      EXPECT_TRUE(same_kind_and_value(FieldValue(_fields_to_doc(Json::parse(c.wire))),
                                      FieldValue(c.local)));
    }
  }
}

TEST(FirestoreCodec, MalformedValuesAndUnsendableTimestampsThrow) {
  for (const char* wire :
       {R"({"integerValue":"12a"})", R"({"integerValue":""})",
        R"({"integerValue":"9223372036854775808"})", R"({"booleanValue":"true"})",
        R"({"doubleValue":"fast"})", R"({"stringValue":5})", R"({"mapValue":{"fields":[]}})",
        R"({"arrayValue":{"values":{}}})", R"("bare text")"}) {
    EXPECT_THROW(_from_value(Json::parse(wire)), CloudError) << wire;
  }
  for (const double epoch :
       {std::numeric_limits<double>::quiet_NaN(), 253402300800.0, -62135596801.0, 1e300}) {
    EXPECT_THROW(_to_value(Timestamp{epoch}), CloudError) << epoch;
  }
  EXPECT_EQ(_to_value(Timestamp{253402300799.5}).dump(),
            R"({"timestampValue":"9999-12-31T23:59:59.500Z"})");
}

TEST(FirestoreCodec, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(_percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(_percent_encode("a/b?c#d&e=f"), "a%2Fb%3Fc%23d%26e%3Df");
  EXPECT_EQ(_percent_decode("a%2fb%2Fc"), "a/b/c");
  EXPECT_EQ(_percent_decode("100%"), "100%") << "a stray % stays as it is";
  EXPECT_EQ(_percent_decode("%G1%4"), "%G1%4");
  EXPECT_EQ(_percent_decode("a+b"), "a+b") << "+ is not a space in a path";
}

// ---------------------------------------------------------------------------
// The client over a scripted transport.

class FirestoreClientTest : public ::testing::Test {
 protected:
  void script_sign_in(const std::string& id_token = "id-1",
                      const std::string& expires = R"(,"expiresIn":"3600")") {
    https.answer(200, R"({"token":"custom-1"})");
    https.answer(200,
                 R"({"idToken":")" + id_token + R"(","refreshToken":"refresh-1")" + expires + "}");
  }
  void script_refresh(const std::string& id_token, const std::string& expires = "") {
    https.answer(
        200, R"({"id_token":")" + id_token + R"(","refresh_token":"refresh-2")" + expires + "}");
  }
  // A read of pcs/PC1 answered with an empty document.
  void get_pc_document() {
    https.answer(200, R"({"name":"x","fields":{}})");
    client.get_document("PC1", "pcs/PC1");
  }
  std::string last_bearer() const { return header(https.requests.back(), "Authorization"); }

  ScriptedHttps https;
  SteppedClock clock;
  FirestoreClient client{test_settings(), https, clock};
};

TEST_F(FirestoreClientTest, AddressesAreDerivedFromTheSettings) {
  EXPECT_EQ(client.urls().ISSUE_TOKEN_URL, ISSUE_URL);
  EXPECT_EQ(client.urls().SIGN_IN_URL, SIGN_IN_URL) << "the trailing / of the endpoint is dropped";
  EXPECT_EQ(client.urls().REFRESH_URL, REFRESH_URL);
  EXPECT_EQ(client.urls().FIRESTORE_BASE_URL, BASE_URL);
}

TEST_F(FirestoreClientTest, FirstCallSignsInWithThePcCodeAndLaterCallsReuseTheToken) {
  script_sign_in();
  get_pc_document();
  get_pc_document();

  EXPECT_EQ(https.lines(),
            (std::vector<std::string>{"POST " + std::string(ISSUE_URL), "POST " + SIGN_IN_URL,
                                      "GET " + std::string(BASE_URL) + "/pcs/PC1",
                                      "GET " + std::string(BASE_URL) + "/pcs/PC1"}));
  const auto& issue = https.requests[0];
  EXPECT_EQ(issue.body, R"({"pc_id":"PC1"})");
  EXPECT_EQ(header(issue, "Authorization"), "<none>");
  EXPECT_EQ(header(issue, "Content-Type"), "application/json");
  const auto& sign_in = https.requests[1];
  EXPECT_EQ(sign_in.body, R"({"token":"custom-1","returnSecureToken":true})");
  EXPECT_EQ(header(sign_in, "Authorization"), "<none>");
  EXPECT_EQ(header(https.requests[2], "Authorization"), "Bearer id-1");
  EXPECT_EQ(https.requests[2].body, "");
  EXPECT_EQ(last_bearer(), "Bearer id-1");
}

TEST_F(FirestoreClientTest, ExpiredTokenIsRefreshedWithTheRefreshToken) {
  script_sign_in("id-1", R"(,"expiresIn":"600")");
  get_pc_document();
  clock.time += 539.9;  // 600 s of lifetime less the 60 s margin, not yet reached
  get_pc_document();
  EXPECT_EQ(https.requests.size(), 4u);

  clock.time += 0.1;
  script_refresh("id-2", R"(,"expires_in":"120")");
  get_pc_document();
  ASSERT_EQ(https.requests.size(), 6u);
  const auto& refresh = https.requests[4];
  EXPECT_EQ(refresh.method + " " + refresh.url, "POST " + REFRESH_URL);
  EXPECT_EQ(refresh.body, "grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(header(refresh, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header(refresh, "Authorization"), "<none>");
  EXPECT_EQ(last_bearer(), "Bearer id-2");

  clock.time += 60;  // the refreshed lifetime, 120 s less the margin
  script_refresh("id-3");
  get_pc_document();
  EXPECT_EQ(https.requests[6].body, "grant_type=refresh_token&refresh_token=refresh-2");
  EXPECT_EQ(last_bearer(), "Bearer id-3");
}

TEST_F(FirestoreClientTest, LifetimeWithoutExpiresInIsAnHour) {
  script_sign_in("id-1", "");
  get_pc_document();
  clock.time += 59 * 60 - 0.001;
  get_pc_document();
  EXPECT_EQ(https.requests.size(), 4u) << "still valid just before 59 minutes";
  clock.time += 0.001;
  script_refresh("id-2");
  get_pc_document();
  EXPECT_EQ(https.requests[4].url, REFRESH_URL);
}

TEST_F(FirestoreClientTest, FailedRefreshFallsBackToSignInInTheSameCall) {
  struct Case {
    const char* name;
    std::function<void(ScriptedHttps&)> refresh_reply;
  };
  const Case cases[] = {
      {"error status", [](ScriptedHttps& h) { h.answer(400, R"({"error":{"message":"X"}})"); }},
      {"transport failure", [](ScriptedHttps& h) { h.fail(); }},
      {"not JSON", [](ScriptedHttps& h) { h.answer(200, "<html>busy</html>"); }},
      {"no id_token", [](ScriptedHttps& h) { h.answer(200, R"({"refresh_token":"r"})"); }},
      {"expires_in not a number",
       [](ScriptedHttps& h) {
         h.answer(200, R"({"id_token":"i","refresh_token":"r","expires_in":"soon"})");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttps transport;
    FirestoreClient fresh(test_settings(), transport, clock);
    transport.answer(200, R"({"token":"custom-1"})");
    transport.answer(200, R"({"idToken":"id-1","refreshToken":"refresh-1"})");
    transport.answer(200, "{}");
    fresh.get_document("PC1", "pcs/PC1");

    clock.time += 3600;
    c.refresh_reply(transport);
    transport.answer(200, R"({"token":"custom-2"})");
    transport.answer(200, R"({"idToken":"id-2","refreshToken":"refresh-2"})");
    transport.answer(200, "{}");
    fresh.get_document("PC1", "pcs/PC1");
    const auto lines = transport.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "POST " + REFRESH_URL);
    EXPECT_EQ(lines[4], "POST " + std::string(ISSUE_URL));
    EXPECT_EQ(lines[5], "POST " + SIGN_IN_URL);
    EXPECT_EQ(header(transport.requests[6], "Authorization"), "Bearer id-2");
  }
}

TEST_F(FirestoreClientTest, WhenRefreshAndSignInFailNothingReachesTheStoreAndStateStays) {
  script_sign_in();
  get_pc_document();
  clock.time += 3600;
  https.answer(400, R"({"error":{"message":"TOKEN_EXPIRED"}})");
  https.answer(500, "Internal Server Error");
  try {
    client.get_document("PC1", "pcs/PC1");
    FAIL() << "no error";
  } catch (const CloudError& e) {
    EXPECT_EQ(std::string(e.what()),
              "issue_device_token (" + std::string(ISSUE_URL) + "): HTTP 500");
  }
  EXPECT_EQ(https.requests.size(), 5u) << "refresh and issue only, no document call";

  // The old refresh token is still the one tried next.
  script_refresh("id-2");
  get_pc_document();
  EXPECT_EQ(https.requests[5].body, "grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(last_bearer(), "Bearer id-2");
}

TEST_F(FirestoreClientTest, FailedFirstSignInIsTriedAgainByTheNextCall) {
  https.answer(200, R"({"token":"custom-1"})");
  https.answer(200, R"({"refreshToken":"refresh-1"})");
  EXPECT_THROW(client.get_document("PC1", "pcs/PC1"), CloudError) << "no idToken";
  https.answer(200, R"({"no_token":true})");
  EXPECT_THROW(client.get_document("PC1", "pcs/PC1"), CloudError) << "no custom token";
  EXPECT_EQ(https.requests.size(), 3u);

  script_sign_in();
  get_pc_document();
  EXPECT_EQ(last_bearer(), "Bearer id-1");
}

TEST_F(FirestoreClientTest, OnlyAFailureOfTransportIsAnUnreachableCloud) {
  https.fail();
  EXPECT_THROW(client.get_document("PC1", "pcs/PC1"), CloudUnreachable) << "at sign-in";
  script_sign_in();
  https.fail();
  EXPECT_THROW(client.get_document("PC1", "pcs/PC1"), CloudUnreachable) << "at the call";
  https.answer(503, R"({"error":{"code":503,"message":"busy"}})");
  try {
    client.get_document("PC1", "pcs/PC1");
    ADD_FAILURE() << "an error status must throw";
  } catch (const CloudUnreachable&) {
    ADD_FAILURE() << "an answer, even an error, means the cloud is reachable";
  } catch (const CloudError&) {
  }
  EXPECT_TRUE(https.all_used());
}

TEST_F(FirestoreClientTest, RejectedTokenIsKeptUntilItsLocalExpiry) {
  script_sign_in();
  for (const int status : {401, 403}) {
    https.answer(status,
                 R"({"error":{"code":401,"message":"Missing or insufficient permissions."}})");
    EXPECT_THROW(client.get_document("PC1", "pcs/PC1"), CloudError);
  }
  get_pc_document();
  EXPECT_EQ(https.requests.size(), 5u) << "no new sign-in";
  EXPECT_EQ(last_bearer(), "Bearer id-1");
}

TEST_F(FirestoreClientTest, GetDocumentReadsFieldsAndTellsAMissingDocument) {
  script_sign_in();
  https.answer(200, R"({"name":"projects/p/databases/(default)/documents/pcs/PC1",
                        "fields":{"hostname":{"stringValue":"sala"}},
                        "createTime":"2026-01-01T00:00:00Z"})");
  const auto [exists, fields] = client.get_document("PC1", "pcs/PC1");
  EXPECT_TRUE(exists);
  EXPECT_TRUE(same_kind_and_value(FieldValue(fields), FieldValue(FieldMap{{"hostname", "sala"}})));

  https.answer(200, R"({"name":"x"})");
  const auto [exists_empty, no_fields] = client.get_document("PC1", "pcs/PC1");
  EXPECT_TRUE(exists_empty);
  EXPECT_TRUE(no_fields.empty());

  https.answer(404, R"({"error":{"code":404,"message":"not found"}})");
  const auto [missing, nothing] = client.get_document("PC1", "pcs/PC1/accounts/ana");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(nothing.empty());

  https.answer(500, R"({"error":{"code":500,"message":"backend down"}})");
  try {
    client.get_document("PC1", "pcs/PC1");
    FAIL() << "no error";
  } catch (const CloudError& e) {
    EXPECT_EQ(std::string(e.what()), "get_document pcs/PC1: HTTP 500: backend down");
  }
  EXPECT_TRUE(https.all_used());
}

struct NameCase {
  const char* user_name;
  const char* segment;
};
const NameCase NAME_CASES[] = {
    {"ana", "ana"},     {"ana maria", "ana%20maria"},  {"100%", "100%25"},
    {"p%41", "p%2541"}, {"pai/mãe", "pai%2Fm%C3%A3e"}, {"a/b/c", "a%2Fb%2Fc"},
    {"a+b", "a%2Bb"},   {"joão", "jo%C3%A3o"},         {"Zoë Ünal", "Zo%C3%AB%20%C3%9Cnal"},
};

TEST_F(FirestoreClientTest, UserNamesArePercentEncodedAsOneSegment) {
  script_sign_in();
  for (const NameCase& c : NAME_CASES) {
    for (const auto& [pc_id, pc_segment] : {std::pair{"PC 1", "PC%201"}, {"PC/1", "PC%2F1"}}) {
      https.answer(200, "{}");
      client.get_document(pc_id,
                          "pcs/" + path_segment(pc_id) + "/accounts/" + path_segment(c.user_name));
      EXPECT_EQ(https.requests.back().url,
                std::string(BASE_URL) + "/pcs/" + pc_segment + "/accounts/" + c.segment);
    }
  }
}

TEST(DocumentPath, AnIdentifierKeepsToItsOneSegment) {
  const NameCase cases[] = {
      {"ana", "ana"},     {"ana maria", "ana maria"}, {"pai/mãe", "pai%2Fmãe"}, {"p%41", "p%2541"},
      {"100%", "100%25"}, {"%2F", "%252F"},           {"//", "%2F%2F"},         {"", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(path_segment(c.user_name), c.segment) << c.user_name;
    EXPECT_EQ(_percent_decode(path_segment(c.user_name)), c.user_name) << c.user_name;
  }
}

TEST_F(FirestoreClientTest, SetDocumentReplacesTheWholeDocument) {
  script_sign_in();
  https.answer(200, "not read");
  client.set_document("PC1", "pcs/PC1/accounts/ana maria",
                      FieldMap{{"used_minutes", 12}, {"is_time_up", false}});
  const auto& request = https.requests.back();
  EXPECT_EQ(request.method + " " + request.url,
            "PATCH " + std::string(BASE_URL) + "/pcs/PC1/accounts/ana%20maria");
  EXPECT_EQ(
      request.body,
      R"({"fields":{"used_minutes":{"integerValue":"12"},"is_time_up":{"booleanValue":false}}})");
  EXPECT_EQ(header(request, "Authorization"), "Bearer id-1");
  EXPECT_EQ(header(request, "Content-Type"), "application/json");

  https.answer(400, "");
  EXPECT_THROW(client.set_document("PC1", "pcs/PC1", {}), CloudError);
}

TEST_F(FirestoreClientTest, UpdateDocumentNamesEachFieldInTheMaskInMapOrder) {
  client.update_document("PC1", "pcs/PC1", {});
  EXPECT_TRUE(https.requests.empty()) << "an empty update sends nothing, not even a sign-in";

  script_sign_in();
  https.answer(200, "{}");
  client.update_document("PC1", "pcs/PC1",
                         FieldMap{{"last_seen", Timestamp{NOON}}, {"hostname", "sala"}});
  const auto& request = https.requests.back();
  EXPECT_EQ(request.method + " " + request.url,
            "PATCH " + std::string(BASE_URL) +
                "/pcs/PC1?updateMask.fieldPaths=last_seen&updateMask.fieldPaths=hostname");
  EXPECT_EQ(request.body, R"({"fields":{"last_seen":{"timestampValue":"2026-03-02T12:00:00.000Z"},)"
                          R"("hostname":{"stringValue":"sala"}}})");
  EXPECT_EQ(header(request, "Authorization"), "Bearer id-1");

  https.answer(503, "<html>unavailable</html>");
  EXPECT_THROW(client.update_document("PC1", "pcs/PC1", FieldMap{{"a", 1}}), CloudError);
}

TEST_F(FirestoreClientTest, UnsendableValueFailsBeforeAnythingIsSent) {
  const auto error_text = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const CloudError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(error_text([&] {
              client.set_document("PC1", "pcs/PC1", FieldMap{{"t", Timestamp{1e300}}});
            }),
            "set_document pcs/PC1: a timestamp falls outside the years 1 to 9999");
  EXPECT_TRUE(error_text([&] {
                client.update_document("PC1", "pcs/PC1", FieldMap{{"s", "\xff"}});
              }).starts_with("update_document pcs/PC1: a text is not UTF-8"));
  EXPECT_TRUE(https.requests.empty());
}

// The answer's names are keyed as written, encoded or not; the sync matches
// them to its accounts.
TEST_F(FirestoreClientTest, QueryAsksForOverriddenAccountsAndReadsTheirDocuments) {
  script_sign_in();
  std::string answer = R"([{"readTime":"2026-03-02T12:00:00Z"})";
  std::vector<std::string> keys;
  for (const NameCase& c : NAME_CASES) {
    for (const char* written : {c.segment, c.user_name}) {
      answer += std::string(R"(,{"document":{"name":"projects/proj-1/databases/(default)/)") +
                R"(documents/pcs/PC1/accounts/)" + written +
                R"(","fields":{"cloud_override":{"booleanValue":true}}}})";
      keys.push_back(std::string(written).substr(std::string(written).rfind('/') + 1));
    }
  }
  answer += R"(,{"document":{"name":"projects/p/databases/d/documents/pcs/PC1/accounts/bare"}}])";
  https.answer(200, answer);

  const auto accounts = client.query_accounts_with_override("PC1");
  const auto& request = https.requests.back();
  EXPECT_EQ(request.method + " " + request.url,
            "POST " + std::string(BASE_URL) + "/pcs/PC1:runQuery");
  EXPECT_EQ(request.body, R"({"structuredQuery":{"from":[{"collectionId":"accounts"}],)"
                          R"("where":{"fieldFilter":{"field":{"fieldPath":"cloud_override"},)"
                          R"("op":"EQUAL","value":{"booleanValue":true}}}}})");
  EXPECT_EQ(header(request, "Authorization"), "Bearer id-1");

  for (const std::string& key : keys) {
    const auto found = accounts.find(key);
    ASSERT_NE(found, accounts.end()) << key;
    EXPECT_TRUE(same_kind_and_value(FieldValue(found->second),
                                    FieldValue(FieldMap{{"cloud_override", true}})));
  }
  EXPECT_TRUE(accounts.at("bare").empty()) << "a document without fields";

  https.answer(200, R"([{"readTime":"2026-03-02T12:00:00Z"}])");
  EXPECT_TRUE(client.query_accounts_with_override("PC1").empty());
  https.answer(200, "[]");
  EXPECT_TRUE(client.query_accounts_with_override("PC1").empty());
  https.answer(500, "[]");
  EXPECT_THROW(client.query_accounts_with_override("PC1"), CloudError);
}

// ---------------------------------------------------------------------------
// Error texts: each names what failed and never shows the key or a token.

// A token-like text as long as real ones, from base64url characters drawn by
// a fixed sequence, so that no 8 characters of it occur in an error text by
// chance.
std::string token_like(std::uint32_t seed, std::size_t length) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token = "eyJ";
  std::uint32_t state = seed;
  while (token.size() < length) {
    state = state * 1664525u + 1013904223u;
    token += ALPHABET[state >> 26];
  }
  return token;
}

const std::string CUSTOM_TOKEN = token_like(1, 800);
const std::string ID_TOKEN = token_like(2, 900);
const std::string REFRESH_TOKEN = token_like(3, 250);
const std::string NEW_ID_TOKEN = token_like(4, 900);
const std::string NEW_REFRESH_TOKEN = token_like(5, 250);

// The first 8-character piece of any of the long tokens found in `text`;
// empty when there is none.
std::string token_piece_in(const std::string& text) {
  for (const std::string* token :
       {&CUSTOM_TOKEN, &ID_TOKEN, &REFRESH_TOKEN, &NEW_ID_TOKEN, &NEW_REFRESH_TOKEN}) {
    for (std::size_t at = 0; at + 8 <= token->size(); ++at) {
      const std::string piece = token->substr(at, 8);
      if (text.find(piece) != std::string::npos) return piece;
    }
  }
  return "";
}

// `json` cut in the middle of `token`, as a connection that drops mid-answer
// leaves it.
std::string cut_inside(const std::string& json, const std::string& token) {
  return json.substr(0, json.find(token) + token.size() / 2);
}

TEST_F(FirestoreClientTest, ErrorTextsAreReadableAndHoldNoSecret) {
  const std::string key = API_KEY;
  struct Case {
    const char* name;
    bool signed_in_first;
    std::function<void(ScriptedHttps&, SteppedClock&)> script;
    std::function<void(FirestoreClient&)> call;
    std::string expected_start;
  };
  const auto get = [](FirestoreClient& c) { c.get_document("PC1", "pcs/PC1"); };
  const std::string issue_fails = "issue_device_token (https://fn.test/issue_device_token): ";
  const std::string sign_in_fails =
      "sign-in (https://auth.test/v1/accounts:signInWithCustomToken): ";
  const std::string not_json = "the answer is not JSON (HTTP 200)";
  const auto issue_ok = [](ScriptedHttps& h) { h.answer(200, R"({"token":"custom-1"})"); };
  const Case cases[] = {
      {"issue transport failure", false, [](ScriptedHttps& h, SteppedClock&) { h.fail(); }, get,
       "issue_device_token (https://fn.test/issue_device_token): Couldn't connect"},
      {"sign-in transport failure quoting the keyed address", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         issue_ok(h);
         h.fail();
       },
       get, "sign-in (https://auth.test/v1/accounts:signInWithCustomToken): Couldn't connect"},
      {"sign-in error answer quoting the key", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         issue_ok(h);
         h.answer(400, R"({"error":{"message":"API key not valid: )" + key + R"("}})");
       },
       get, "sign-in (https://auth.test/v1/accounts:signInWithCustomToken): HTTP 400: API key"},
      {"sign-in answer not JSON", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         issue_ok(h);
         h.answer(200, "<html>?key=" + key + "</html>");
       },
       get,
       "sign-in (https://auth.test/v1/accounts:signInWithCustomToken): the answer is not JSON"},
      {"refresh and sign-in transport failures", true,
       [](ScriptedHttps& h, SteppedClock& clock) {
         clock.time += 4000;
         h.fail();
         h.fail();
       },
       get, "issue_device_token"},
      {"store error answer quoting the key and the token", true,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(500, R"([{"error":{"message":"bad key )" + key + R"( for id-1"}}])");
       },
       get, "get_document pcs/PC1: HTTP 500: bad key *** for ***"},
      {"store transport failure", true, [](ScriptedHttps& h, SteppedClock&) { h.fail(); },
       [](FirestoreClient& c) {
         c.update_document("PC1", "pcs/PC1", FieldMap{{"a", 1}});
       },
       "update_document pcs/PC1: Couldn't connect"},
      {"store answer not a document", true,
       [](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, R"({"fields":{"a":{"integerValue":"x"}}})");
       },
       get, "get_document pcs/PC1: an integerValue is not a 64-bit decimal number"},
      {"query answer not a list", true,
       [](ScriptedHttps& h, SteppedClock&) { h.answer(200, R"({"document":{}})"); },
       [](FirestoreClient& c) { c.query_accounts_with_override("PC1"); },
       "query_accounts_with_override pcs/PC1: the answer is not a list"},
      // Answers that hold tokens, cut short or quoting them.
      {"device-token answer cut inside the custom token", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, cut_inside(R"({"token":")" + CUSTOM_TOKEN + R"("})", CUSTOM_TOKEN));
       },
       get, issue_fails + not_json},
      {"sign-in answer cut inside the ID token", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, R"({"token":")" + CUSTOM_TOKEN + R"("})");
         h.answer(200, cut_inside(R"({"idToken":")" + ID_TOKEN + R"(","refreshToken":")" +
                                      REFRESH_TOKEN + R"("})",
                                  ID_TOKEN));
       },
       get, sign_in_fails + not_json},
      {"sign-in answer cut inside the refresh token", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, R"({"token":")" + CUSTOM_TOKEN + R"("})");
         h.answer(200, cut_inside(R"({"idToken":")" + ID_TOKEN + R"(","refreshToken":")" +
                                      REFRESH_TOKEN + R"("})",
                                  REFRESH_TOKEN));
       },
       get, sign_in_fails + not_json},
      {"sign-in refusal quoting the whole custom token, longer than a message is kept", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, R"({"token":")" + CUSTOM_TOKEN + R"("})");
         h.answer(400, R"({"error":{"message":"INVALID_CUSTOM_TOKEN: )" + CUSTOM_TOKEN + R"("}})");
       },
       get, sign_in_fails + "HTTP 400: INVALID_CUSTOM_TOKEN: ***"},
      {"refresh answer cut inside the new ID token, then the sign-in's inside its own", true,
       [&](ScriptedHttps& h, SteppedClock& clock) {
         clock.time += 4000;
         h.answer(200, cut_inside(R"({"id_token":")" + NEW_ID_TOKEN + R"(","refresh_token":")" +
                                      NEW_REFRESH_TOKEN + R"("})",
                                  NEW_ID_TOKEN));
         h.answer(200, R"({"token":")" + CUSTOM_TOKEN + R"("})");
         h.answer(200, cut_inside(R"({"idToken":")" + NEW_ID_TOKEN + R"("})", NEW_ID_TOKEN));
       },
       get, sign_in_fails + not_json},
      {"store refusal quoting the whole ID token, longer than a message is kept", false,
       [&](ScriptedHttps& h, SteppedClock&) {
         h.answer(200, R"({"token":")" + CUSTOM_TOKEN + R"("})");
         h.answer(200,
                  R"({"idToken":")" + ID_TOKEN + R"(","refreshToken":")" + REFRESH_TOKEN + R"("})");
         h.answer(401, R"({"error":{"message":"Bearer )" + ID_TOKEN + R"( is not valid"}})");
       },
       get, "get_document pcs/PC1: HTTP 401: Bearer *** is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttps transport;
    SteppedClock time;
    FirestoreClient fresh(test_settings(), transport, time);
    if (c.signed_in_first) {
      transport.answer(200, R"({"token":"custom-1"})");
      transport.answer(200, R"({"idToken":"id-1","refreshToken":"refresh-1"})");
      fresh.ensure_authenticated("PC1");
    }
    c.script(transport, time);
    try {
      c.call(fresh);
      ADD_FAILURE() << "no error";
    } catch (const CloudError& e) {
      const std::string text = e.what();
      EXPECT_TRUE(text.starts_with(c.expected_start)) << text;
      EXPECT_EQ(text.find(key), std::string::npos) << text;
      EXPECT_EQ(text.find("refresh-1"), std::string::npos) << text;
      EXPECT_EQ(token_piece_in(text), "") << text;
    }
    EXPECT_TRUE(transport.all_used());
  }
}

// ---------------------------------------------------------------------------
// Settings.

TEST(CloudSettings, EnvironmentOverridesReplaceOnlyNamedNonEmptyEndpoints) {
  const CloudSettings settings =
      apply_overrides(test_settings(), {{"PARENTAL_FIRESTORE_ENDPOINT", "https://127.0.0.1:8443"},
                                        {"PARENTAL_AUTH_ENDPOINT", ""},
                                        {"PARENTAL_FIREBASE_API_KEY", "other"},
                                        {"PARENTAL_FUNCTIONS_ENDPOINT", "https://gw.test/fn/"}});
  EXPECT_EQ(settings.firestore_endpoint, "https://127.0.0.1:8443");
  EXPECT_EQ(settings.auth_endpoint, "https://auth.test/");
  EXPECT_EQ(settings.api_key, API_KEY) << "the key is no endpoint";
  EXPECT_EQ(settings.secure_token_endpoint, "https://token.test");
  EXPECT_EQ(derive_urls(settings).ISSUE_TOKEN_URL, "https://gw.test/fn/issue_device_token");
  EXPECT_EQ(derive_urls(settings).FIRESTORE_BASE_URL,
            "https://127.0.0.1:8443/v1/projects/proj-1/databases/(default)/documents");
}

TEST(CloudSettings, CompiledSettingsAreComplete) {
  const CloudSettings settings = compiled_settings();
  for (const std::string* value :
       {&settings.project_id, &settings.api_key, &settings.functions_endpoint,
        &settings.auth_endpoint, &settings.secure_token_endpoint, &settings.firestore_endpoint}) {
    EXPECT_FALSE(value->empty());
  }
  for (const std::string* endpoint :
       {&settings.functions_endpoint, &settings.auth_endpoint, &settings.secure_token_endpoint,
        &settings.firestore_endpoint}) {
    EXPECT_TRUE(endpoint->starts_with("https://")) << *endpoint;
  }
}

}  // namespace
}  // namespace cloud

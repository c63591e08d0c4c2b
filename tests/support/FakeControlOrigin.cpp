/*
 * Serves the control origin's HTML pages and plays the sign-in exchange. The constructor adds the
 * two pages that need no computer; offerSignIn() adds the sign-in form and its callback. A GET
 * puts the challenge and state from the query into hidden form fields, and the POST brings them
 * back with the chosen outcome, which is recorded and turned into a redirect to the callback.
 * mutex_ guards the codes, the computer's origin and the recorded sign-ins.
 */
#include "tests/support/FakeControlOrigin.h"

#include <algorithm>
#include <cctype>

#include "VelmoraDomain/base/Url.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeRequestChecks.h"

namespace velmora {
namespace {

// An S256 challenge is a 32-byte hash in base64url without padding: 256 bits at 6 per character
// take 43 characters. Only length and alphabet are checked. The cast matters because isalnum() is
// undefined for negative char values.
bool isChallenge(const std::string& text) {
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// Title and content go in as they are, so callers must escape whatever comes from a request.
FakeAnswer page(int status, const std::string& title, const std::string& content) {
    return FakeAnswer::text(status,
                            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head>\n<body>\n" + content + "</body></html>\n",
                            "text/html; charset=utf-8");
}

}  // namespace

FakeControlOrigin::FakeControlOrigin(std::string host, int port)
    : FakeHttpsServer(TestCertificates::shared().control(), std::move(host), port) {
    addEndpoint({
        .name = computerLoginEndpoint,
        .pathPattern = "/computer-login",
        .methods = {"GET"},
        .check =
            [](const RecordedRequest& request) -> fakecheck::Refusal {
                // rfind() with position 0 matches only at the very start, so "/pages/a" passes
                // while "pages/a" and an empty value get 400.
                const auto parameters = request.queryParameters();
                if (parameters.size() != 1 || parameters[0].first != "return_to" ||
                    parameters[0].second.rfind('/', 0) != 0)
                    return page(400, "Cannot sign in", "<p>This sign-in link is not valid.</p>\n");
                return std::nullopt;
            },
        .respond =
            [](const RecordedRequest& request) {
                // Indexing [0] relies on the check above having let through exactly one parameter.
                return page(200, "Sign in to your computer",
                            "<p id=\"computer-login\">Sign in to open " +
                                FakeAnswer::htmlEscaped(request.queryParameters()[0].second) + ".</p>\n");
            },
    });
    addEndpoint({
        .name = logoutEndpoint,
        .pathPattern = "/logout",
        .methods = {"GET"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) { return page(200, "Signed out", "<p id=\"logout\">Signed out.</p>\n"); },
    });
}

// Stopped here and not left to the base class, because the sign-in handler captures this and uses
// members that are already gone when the base destructor runs.
FakeControlOrigin::~FakeControlOrigin() { stop(); }

// One list both draws the form's buttons and validates the posted outcome. A new entry is reported
// as an error from this origin unless submitSignIn() gets a branch for it.
const std::vector<std::string>& FakeControlOrigin::outcomes() {
    static const std::vector<std::string> all = {
        approve,          "no_computer",          "computer_pending",    "computer_failed",
        "phone_sign_in_unavailable", "computer_unreachable", "access_denied",
    };
    return all;
}

void FakeControlOrigin::offerSignIn(const FakeComputer& computer) {
    {
        // Set before the routes are added, so submitSignIn() cannot run while codes_ is still
        // null.
        std::lock_guard lock(mutex_);
        codes_ = computer.authorizationCodes();
        computerOrigin_ = computer.origin();
    }
    addEndpoint({
        .name = "sign-in",
        .pathPattern = "/ios/sign-in",
        .methods = {"GET", "POST"},
        .check = nullptr,
        .respond = [this](const RecordedRequest& request) {
            return request.method == "GET" ? showSignIn(request) : submitSignIn(request);
        },
    });
    addEndpoint({
        .name = "callback",
        .pathPattern = "/ios/callback",
        .methods = {"GET"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) {
            return page(200, "Signed in", "<p id=\"done\">You can close this window.</p>\n");
        },
    });
}

FakeAnswer FakeControlOrigin::showSignIn(const RecordedRequest& request) const {
    const auto parameters = request.queryParameters();
    std::vector<std::string> names;
    for (const auto& [name, value] : parameters) names.push_back(name);
    // Comparing whole vectors fixes the names, their number and their order: "state" before
    // "code_challenge", or a repeated name, gives 400. The later indexing of parameters depends on
    // this.
    const bool shaped = names == std::vector<std::string>{"code_challenge", "state"} ||
                        names == std::vector<std::string>{"code_challenge", "state", "device_name"};
    if (!shaped || !isChallenge(parameters[0].second) || parameters[1].second.empty())
        return page(400, "Cannot sign in", "<p>This sign-in link is not valid.</p>\n");

    std::string deviceName = parameters.size() > 2 ? parameters[2].second : "this device";
    std::string form = "<h1>Sign in " + FakeAnswer::htmlEscaped(deviceName) + "</h1>\n"
                       "<form id=\"sign-in\" method=\"post\" action=\"/ios/sign-in\">\n"
                       "<input type=\"hidden\" name=\"code_challenge\" value=\"" +
                       FakeAnswer::htmlEscaped(parameters[0].second) +
                       "\">\n"
                       "<input type=\"hidden\" name=\"state\" value=\"" +
                       FakeAnswer::htmlEscaped(parameters[1].second) + "\">\n";
    // A browser sends only the pressed button, after the hidden fields that precede it, which
    // yields the field order submitSignIn() insists on.
    for (const auto& outcome : outcomes())
        form += "<button type=\"submit\" id=\"" + outcome + "\" name=\"outcome\" value=\"" + outcome + "\">" +
                outcome + "</button>\n";
    form += "</form>\n";
    return page(200, "Sign in", form);
}

FakeAnswer FakeControlOrigin::submitSignIn(const RecordedRequest& request) {
    if (auto refusal = fakecheck::contentType(request, "application/x-www-form-urlencoded")) return *refusal;
    const auto fields = request.formFields();
    std::vector<std::string> names;
    for (const auto& [name, value] : fields) names.push_back(name);
    // Refused before anything is recorded, so signIns() holds only well-formed submissions.
    if (names != std::vector<std::string>{"code_challenge", "state", "outcome"} || !isChallenge(fields[0].second) ||
        fields[1].second.empty() ||
        std::find(outcomes().begin(), outcomes().end(), fields[2].second) == outcomes().end())
        return page(400, "Cannot sign in", "<p>This sign-in form is not valid.</p>\n");
    const std::string& challenge = fields[0].second;
    const std::string& state = fields[1].second;
    const std::string& outcome = fields[2].second;

    std::string computerOrigin;
    std::shared_ptr<FakeAuthorizationCodes> codes;
    {
        // Copies what it needs under the lock, so the code is issued and the redirect built
        // without holding mutex_.
        std::lock_guard lock(mutex_);
        signIns_.push_back({challenge, state, outcome});
        computerOrigin = computerOrigin_;
        codes = codes_;
    }
    // The "iss" value tells who answered: "approve" and "access_denied" name the computer's
    // origin, while "no_computer" gives "error=no_computer" with this origin. State is encoded so
    // that an "&" in it cannot split the query.
    std::string query = "state=" + percentEncode(state);
    if (outcome == approve)
        query += "&code=" + percentEncode(codes->issue(challenge)) + "&iss=" + percentEncode(computerOrigin);
    else if (outcome == "access_denied")
        query += "&error=access_denied&iss=" + percentEncode(computerOrigin);
    else
        query += "&error=" + outcome + "&iss=" + percentEncode(origin());
    // 303 makes the browser follow with a GET, the one method the callback accepts.
    return FakeAnswer::empty(303).withHeader("Location", url("/ios/callback?" + query));
}

std::vector<FakeControlOrigin::SignIn> FakeControlOrigin::signIns() const {
    std::lock_guard lock(mutex_);
    return signIns_;
}

}  // namespace velmora

#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <vector>

namespace Ovelin::testing {

// Plays the account server: records every request and answers from a queue;
// a request with no answer left gets a 500.
struct FakeAccountServer {
    std::vector<HttpRequest> requests;
    std::deque<HttpResponse> answers;
    HttpResponse operator()(const HttpRequest& request) {
        requests.push_back(request);
        if (answers.empty())
            return HttpResponse(500, "no answer prepared");
        HttpResponse next = answers.front();
        answers.pop_front();
        return next;
    }
    void answer(const nlohmann::json& body) { answers.emplace_back(200, body.dump()); }
    nlohmann::json lastBody() const { return nlohmann::json::parse(requests.back().getBody()); }
};

} // namespace Ovelin::testing

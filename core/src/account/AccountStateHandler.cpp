#include "account/AccountStateHandler.h"

#include "account/AccountServerApiHandler.h"
#include "foundation/AccountServer.h"

namespace Ovelin {

AccountStateHandler& AccountStateHandler::instance() {
    static AccountStateHandler* handler = new AccountStateHandler;
    return *handler;
}

AccountServerApiHandler& AccountStateHandler::api() {
    return accountServerApi();
}

std::string AccountStateHandler::baseUrl() {
    return accountServerBaseUrl();
}

void AccountStateHandler::setAccountServerBaseUrl(const std::string& url) {
    Ovelin::setAccountServerBaseUrl(url);
}

} // namespace Ovelin

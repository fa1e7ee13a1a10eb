#pragma once

namespace Ovelin {

// Which request a response answers, as every cloud parser's parseAdaptor reads it.
namespace ParserState {
constexpr int TokenFromCode = 0; // authorisation code exchanged for tokens
constexpr int TokenRefresh = 1;
constexpr int Error = 2;
constexpr int UserInfo = 3;
constexpr int FileMeta = 4;
constexpr int FolderMeta = 5;
constexpr int CreateFolder = 6;
constexpr int Download = 7;
constexpr int Upload = 8;
constexpr int Delete = 9;
} // namespace ParserState

} // namespace Ovelin

#pragma once
// The error codes this server answers with ("errcode"). The HTTP status of an error reply is the code's
// leading three digits.
namespace ErrorCodes {

inline constexpr int InvalidParameter = 400000;  // a missing or malformed request value
inline constexpr int InvalidName = 400012;       // a name with a forbidden character
inline constexpr int InvalidToken = 401001;      // token unknown, expired or revoked: the session ends
inline constexpr int WrongPassword = 401003;     // account or password wrong, ticket not accepted
inline constexpr int AccountLocked = 401020;     // too many failed sign-ins; "detail" tells the minutes left
inline constexpr int NoPermission = 403002;      // the user lacks the right for this operation
inline constexpr int LockedByOther = 403031;     // delete or rename of a document another user locked
inline constexpr int UploadEnded = 403014;     // a call on an upload that has already ended
inline constexpr int NameExists = 403039;        // the name is taken and the request said to refuse
inline constexpr int UserFrozen = 403171;        // the account is frozen: nothing may be changed
inline constexpr int MoveLockedByOther = 403176; // move of a document another user locked
inline constexpr int UnknownMethod = 404000;     // no such service or method on this port
inline constexpr int DocumentNotFound = 404006;  // no such document, or not visible to the user
inline constexpr int MultipartUnsupported = 501002; // "osoption": the object storage takes no multi-part uploads

} // namespace ErrorCodes

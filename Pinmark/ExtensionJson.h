#pragma once
// The JSON of the extension socket, on json-glib: messages are objects with "method", "path" and "param".
#include <json-glib/json-glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonObjectUnref {
    void operator()(JsonObject* object) const { json_object_unref(object); }
};
using JsonObjectPtr = std::unique_ptr<JsonObject, JsonObjectUnref>;

namespace ExtensionJson {

// The object as pretty-printed JSON text (no "\r\n" inside). Logs "Got an error: %@" and answers the
// empty text when the object cannot be written (a text member that is not UTF-8).
std::string convertToJSONData(JsonObject* object);
// The object in the text; nullptr for a null text or, after logging "json解析失败：%@", for text that is
// not one JSON object.
JsonObjectPtr dictionaryWithJsonString(const char* text);

// {"method": method, "path": path}, or with "path" a list of paths.
JsonObjectPtr request(const std::string& method, const std::string& path);
JsonObjectPtr request(const std::string& method, const std::vector<std::string>& paths);

// The member when it is a text; nullopt otherwise (missing, another type).
std::optional<std::string> textMember(JsonObject* object, const char* name);

} // namespace ExtensionJson

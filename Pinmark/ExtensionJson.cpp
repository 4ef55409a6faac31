#include "Pinmark/ExtensionJson.h"

#include "Pinmark/PinmarkLog.h"

namespace ExtensionJson {
namespace {

// json-glib writes text members as they are; text that is not UTF-8 would make the message unreadable.
bool allTextIsUtf8(JsonNode* node)
{
    switch (JSON_NODE_TYPE(node)) {
    case JSON_NODE_VALUE:
        return JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING
                   ? g_utf8_validate(json_node_get_string(node), -1, nullptr)
                   : true;
    case JSON_NODE_ARRAY: {
        JsonArray* array = json_node_get_array(node);
        for (guint i = 0; i < json_array_get_length(array); ++i)
            if (!allTextIsUtf8(json_array_get_element(array, i)))
                return false;
        return true;
    }
    case JSON_NODE_OBJECT: {
        JsonObject* object = json_node_get_object(node);
        g_autoptr(GList) names = json_object_get_members(object);
        for (GList* name = names; name; name = name->next)
            if (!g_utf8_validate(static_cast<const char*>(name->data), -1, nullptr)
                || !allTextIsUtf8(json_object_get_member(object, static_cast<const char*>(name->data))))
                return false;
        return true;
    }
    case JSON_NODE_NULL:
        break;
    }
    return true;
}

// The text for the log: at most 1 KiB of it, cut at a character, and nothing of text that is not UTF-8.
std::string shownText(const char* text)
{
    constexpr size_t kMostShown = 1024;
    if (!g_utf8_validate(text, -1, nullptr))
        return "(not UTF-8)";
    const std::string whole(text);
    if (whole.size() <= kMostShown)
        return whole;
    const char* cut = g_utf8_find_prev_char(text, text + kMostShown + 1);
    return std::string(text, size_t(cut - text)) + "…";
}

} // namespace

std::string convertToJSONData(JsonObject* object)
{
    g_autoptr(JsonNode) root = json_node_new(JSON_NODE_OBJECT);
    json_node_set_object(root, object);
    if (!allTextIsUtf8(root)) {
        PinmarkLog::write("Got an error: the message holds text that is not UTF-8");
        return {};
    }
    g_autoptr(JsonGenerator) generator = json_generator_new();
    json_generator_set_pretty(generator, TRUE);
    json_generator_set_root(generator, root);
    g_autofree char* text = json_generator_to_data(generator, nullptr);
    return text ? std::string(text) : std::string();
}

JsonObjectPtr dictionaryWithJsonString(const char* text)
{
    if (!text)
        return nullptr;
    g_autoptr(JsonParser) parser = json_parser_new();
    g_autoptr(GError) error = nullptr;
    if (!g_utf8_validate(text, -1, nullptr) || !json_parser_load_from_data(parser, text, -1, &error)
        || !JSON_NODE_HOLDS_OBJECT(json_parser_get_root(parser))) {
        PinmarkLog::write(std::string("json解析失败：") + shownText(text));
        return nullptr;
    }
    return JsonObjectPtr(json_object_ref(json_node_get_object(json_parser_get_root(parser))));
}

JsonObjectPtr request(const std::string& method, const std::string& path)
{
    JsonObjectPtr object(json_object_new());
    json_object_set_string_member(object.get(), "method", method.c_str());
    json_object_set_string_member(object.get(), "path", path.c_str());
    return object;
}

JsonObjectPtr request(const std::string& method, const std::vector<std::string>& paths)
{
    JsonObjectPtr object(json_object_new());
    json_object_set_string_member(object.get(), "method", method.c_str());
    JsonArray* array = json_array_sized_new(guint(paths.size()));
    for (const std::string& path : paths)
        json_array_add_string_element(array, path.c_str());
    json_object_set_array_member(object.get(), "path", array);
    return object;
}

std::optional<std::string> textMember(JsonObject* object, const char* name)
{
    JsonNode* node = object ? json_object_get_member(object, name) : nullptr;
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
        return std::nullopt;
    return std::string(json_node_get_string(node));
}

} // namespace ExtensionJson

#include "Platform/vnPlatformJSON.h"

namespace vnPlatform {

namespace {

using Json = nlohmann::json;

// The library's own tree builder with the containers counted on the way in:
// one past the bound ends the parse there. The builder the library uses with
// a callback walks the whole parent container after each one it closes, so
// many small containers took time quadratic in their number.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Json& root) : mBuilder(root, false) {}

    bool tooDeep() const { return mTooDeep; }
    bool failed() const { return mTooDeep || mBuilder.is_errored(); }

    bool null() { return mBuilder.null(); }
    bool boolean(bool value) { return mBuilder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return mBuilder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return mBuilder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return mBuilder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return mBuilder.string(value); }
    bool binary(Json::binary_t& value) { return mBuilder.binary(value); }
    bool start_object(std::size_t count) { return open() && mBuilder.start_object(count); }
    bool key(Json::string_t& value) { return mBuilder.key(value); }
    bool end_object() { return shut() && mBuilder.end_object(); }
    bool start_array(std::size_t count) { return open() && mBuilder.start_array(count); }
    bool end_array() { return shut() && mBuilder.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return mBuilder.parse_error(position, token, error);
    }

private:
    bool open() {
        if (mOpen >= kMostJSONDepth) {
            mTooDeep = true;
            return false;
        }
        ++mOpen;
        return true;
    }
    bool shut() {
        --mOpen;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> mBuilder;
    int mOpen = 0;
    bool mTooDeep = false;
};

}  // namespace

nlohmann::json parseJSON(const std::string& text, bool* tooDeep) {
    Json value;
    BoundedBuilder builder(value);
    // Stops at the first fault or the first container past the bound, with
    // the stack of open containers on the heap.
    const bool parsed = Json::sax_parse(text, &builder) && !builder.failed();
    if (tooDeep) *tooDeep = builder.tooDeep();
    if (!parsed) return Json(Json::value_t::discarded);
    return value;
}

}  // namespace vnPlatform

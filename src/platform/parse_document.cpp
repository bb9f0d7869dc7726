#include "platform/parse_document.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace olb::platform {
using nlohmann::ordered_json;

namespace {

// An integer literal: an optional minus sign and digits only.
bool is_integer_literal(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Builds the document from the reader's events. The reader hands over a
// number too large for 64-bit integers as a double together with its text;
// for an `id` member the text is kept instead.
class DocumentBuilder : public nlohmann::json_sax<ordered_json> {
  public:
    DocumentBuilder(ordered_json& root, bool throw_errors)
        : root_(root), throw_errors_(throw_errors) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        if (in_id_member() && is_integer_literal(text)) {
            return put(text);
        }
        return put(value);
    }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(std::move(value)); }

    bool start_object(std::size_t /*elements*/) override {
        open_.push_back(slot(ordered_json::object()));
        return true;
    }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/) override {
        open_.push_back(slot(ordered_json::array()));
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const ordered_json::exception& error) override {
        if (throw_errors_) {
            if (const auto* parse = dynamic_cast<const ordered_json::parse_error*>(&error)) {
                throw *parse;
            }
            if (const auto* range = dynamic_cast<const ordered_json::out_of_range*>(&error)) {
                throw *range;
            }
            throw std::runtime_error(error.what());
        }
        return false;
    }

  private:
    bool in_id_member() const {
        return !open_.empty() && open_.back()->is_object() && key_ == "id";
    }

    bool put(ordered_json value) {
        slot(std::move(value));
        return true;
    }

    // Places `value` in the innermost open container (or as the root) and
    // returns where it now lives. Only the innermost container grows, so the
    // addresses of the open ones stay valid.
    ordered_json* slot(ordered_json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        ordered_json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated name replaces the earlier value, as the JSON reader does.
        ordered_json& member = parent[key_];
        member = std::move(value);
        return &member;
    }

    ordered_json& root_;
    bool throw_errors_;
    std::vector<ordered_json*> open_;
    std::string key_;
};

}  // namespace

ordered_json parse_document(std::string_view text) {
    ordered_json document;
    DocumentBuilder builder(document, true);
    ordered_json::sax_parse(text, &builder);
    return document;
}

std::optional<ordered_json> try_parse_document(std::string_view text) {
    ordered_json document;
    DocumentBuilder builder(document, false);
    if (!ordered_json::sax_parse(text, &builder)) {
        return std::nullopt;
    }
    return document;
}

}  // namespace olb::platform

#pragma once
// Where the members of one JSON object go, so that each document lists its
// members once and is written in either form:
//  - JsonText appends the object's text to a string as the viewer answers
//    it: one line, ", " between members, ": " after names, non-ASCII
//    escaped, written directly (no object is built);
//  - JsonTree builds the same object as an ordered_json, for the program's
//    other writers (util/json_write.h).
// Both take `add(name, value)` with a truth value, a whole number, a real
// number, a text, or an optional one of these (absent: null); NaN and the
// infinities are null, as the writers write them. `add_object(name, fill)` adds a member
// holding an object whose members `fill` adds to the object of the same
// kind it is handed. Names are plain ASCII, written as given.
// Nothing here throws beyond allocation failures.
#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace olb::present {

class JsonText {
  public:
    // Opens the object at the end of `out`; close() ends it.
    explicit JsonText(std::string& out) : out_(out) { out_ += '{'; }

    template <std::integral Number>
    void add(std::string_view name, Number value) {
        begin_member(name);
        out_ += std::to_string(value);
    }
    void add(std::string_view name, bool value) {
        begin_member(name);
        out_ += value ? "true" : "false";
    }
    void add(std::string_view name, double value) {
        begin_member(name);
        out_ += std::isfinite(value) ? util::format_float(value) : std::string("null");
    }
    void add(std::string_view name, std::string_view text) {
        begin_member(name);
        util::append_json_quote(out_, text, true);
    }
    template <typename Value>
    void add(std::string_view name, const std::optional<Value>& value) {
        if (value) {
            add(name, *value);
        } else {
            begin_member(name);
            out_ += "null";
        }
    }

    template <typename Fill>
    void add_object(std::string_view name, const Fill& fill) {
        begin_member(name);
        JsonText inner(out_);
        fill(inner);
        inner.close();
    }

    void close() { out_ += '}'; }

  private:
    void begin_member(std::string_view name) {
        if (!first_) {
            out_ += ", ";
        }
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\": ";
    }

    std::string& out_;
    bool first_ = true;
};

class JsonTree {
  public:
    template <typename Value>
    void add(std::string_view name, const Value& value) {
        object_[std::string(name)] = value;
    }
    template <typename Value>
    void add(std::string_view name, const std::optional<Value>& value) {
        if (value) {
            add(name, *value);
        } else {
            object_[std::string(name)] = nullptr;
        }
    }

    template <typename Fill>
    void add_object(std::string_view name, const Fill& fill) {
        JsonTree inner;
        fill(inner);
        object_[std::string(name)] = inner.take();
    }

    nlohmann::ordered_json take() { return std::move(object_); }

  private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

}  // namespace olb::present

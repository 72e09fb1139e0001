// The X file as a tree of data objects, before any meaning is given to them:
// each object's type, name, flat list of values (separators dropped) and
// children, either nested objects or references by name. Templates are gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx9/xfile_tokenizer.h"

namespace platform::d3dx9 {

struct XDatum {
    enum class Kind : std::uint8_t { Integer, Float, String };
    Kind kind = Kind::Integer;
    double number = 0;
    std::uint32_t stringIndex = 0;  // into XDataObject::strings for Kind::String
    XSourceLocation at;
};

struct XChild {
    std::int32_t object = -1;  // index into XFileTree::objects, or -1 for a reference
    std::string reference;     // the referenced name (empty for a reference by GUID only)
    XSourceLocation at;
};

struct XDataObject {
    std::string type;
    std::string name;
    XSourceLocation at;   // where the type name stands
    XSourceLocation end;  // where the closing brace stands
    std::vector<XDatum> data;
    std::vector<std::string> strings;
    std::vector<XChild> children;
};

struct XFileTree {
    std::vector<XDataObject> objects;
    std::vector<std::uint32_t> topLevel;
};

// Throws XFileError on any syntax error.
XFileTree parseXFileTree(std::string_view bytes);

}  // namespace platform::d3dx9

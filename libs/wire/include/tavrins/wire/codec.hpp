// The record codec, for a unit that writes and reads described types
// (record_description.hpp): it gathers the strict reader
// (strict_reader.hpp), the writer into a JSON value (value_writer.hpp), the
// compact text written directly with its size bound (json_text_writer.hpp)
// and the pretty text (pretty_json_writer.hpp). A unit that only writes or
// only reads includes the one it needs.
#pragma once

#include "tavrins/wire/json_text_writer.hpp"
#include "tavrins/wire/pretty_json_writer.hpp"
#include "tavrins/wire/strict_reader.hpp"
#include "tavrins/wire/value_writer.hpp"

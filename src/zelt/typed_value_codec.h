#pragma once

// Text form of DataValue as the controller reads and writes it inside call
// texts, assignment texts and reply lines. The text carries no type tag: the
// reader infers the alternative from the shape of the text, so writing and
// reading are not inverse to each other. Both directions ignore the process
// locale. Pure functions, safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "korvan/zelt/data.h"

namespace korvan::zelt {

/// Text elements of one Coord: position, orientation, the two frame names,
/// the 7 arm and the 6 external reference joint values.
inline constexpr std::size_t kElementsPerCoord = 21;

/// A double as the controller has always received it (six significant
/// digits, general notation) when that text reads back to the same double,
/// else the shortest text that does.
std::string NumberToText(double value);
std::string NumberToText(int value);

/// The 8, 15 or 21 elements of a Coord, depending on which reference joint
/// positions are set. Throws std::invalid_argument when only the external
/// ones are, or, beginning with `where` (the caller's operation in square
/// brackets), when a frame name holds a reserved character.
std::string CoordToText(const Coord& coord, std::string_view where);

/// The text of one value. Throws std::invalid_argument beginning with
/// `where` (the caller's operation in square brackets), naming the string,
/// when a string of the value holds a reserved character.
std::string TypedValueToText(const DataValue& value, std::string_view where);

/// The value a text denotes. Never throws for any input: a text that fits
/// no typed shape comes back as its text without surrounding whitespace, an
/// integer beyond 32 bits as a double; both with a debug line.
DataValue ParseTypedValues(const std::string& text);

/// Throws std::invalid_argument "[where] <what> [text] ..." when text holds a
/// character the controller's call and assignment grammar uses as a
/// separator (",", "=", "(", ")", ":"), a line break or a NUL.
void RequirePlainText(std::string_view text, std::string_view what, std::string_view where);

/// A reply line "name = value" split at its first "=": the name without the
/// blank the controller writes before "=", and the text after it. A line
/// without "=" is both name and value text; one that starts with "=" keeps
/// the whole line as its name.
std::pair<std::string, std::string> SplitReplyLine(const std::string& line);

/// The text as error messages show it: line breaks and NUL as "\n", "\r", "\0".
std::string Printable(std::string_view text);

/// Text without leading and trailing whitespace.
std::string_view TrimBlanks(std::string_view text);

} // namespace korvan::zelt

// The names and texts the bridge puts into the tree's ring: a remote
// person goes by a display name "Ann of Harbour" that fits the ring's name
// field, and every text is cleaned and wrapped as a caller's typed line is.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

// "<name> of <tag>", cleaned (CleanText: no control bytes, no '@') and
// within the ring's 25-character name field; the tag is cut to the bridge
// file's 10 characters and the name after it, so that the tag stays whole. Blanks at the ends of
// either part go; a name that cleans to nothing is "?".
std::string DisplayName(std::string_view name, std::string_view tag);

// A display name nobody holds: DisplayName, or while `taken` says that one
// is held (a local handle, another remote person), the same with 2, 3, ...
// after the name ("Ann2 of Harbour"), the name cut further to fit. Empty
// when every one up to 99 is taken.
std::string FreeDisplayName(std::string_view name, std::string_view tag,
                            const std::function<bool(std::string_view)>& taken);

// A remote text as a said line of the ring may hold it: cleaned (no
// control bytes, no '@', so no output code either), then cut into parts
// of at most a typed line's characters, each at its last blank where one
// is within the part, as the door's input wraps. Nothing for a text that
// cleans to blanks.
std::vector<std::string> WrapAsTyped(std::string_view text);

}  // namespace nb

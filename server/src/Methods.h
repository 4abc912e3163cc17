#pragma once

#include "providers/Provider.h"

#include <string>
#include <vector>

namespace srv {

// The application server's methods, called by name with positional arguments. Arguments that the
// method writes (by reference on the client) are changed in place; the result is returned.
// An unknown name is refused with a message naming it.
Value invokeMethod(RequestContext &ctx, const std::string &name, std::vector<Value> &args);

// The server's local date and time as the platform's date-time number.
Value BuscarFechaServidor(RequestContext &ctx, std::vector<Value> &args);
// 1 program names (array), 2 login text, 3 user type, 4 user code, 5 answer: an array whose
// element 0 is the comma text of the paths of the named programs.
Value BuscarPathProgramaArreglo(RequestContext &ctx, std::vector<Value> &args);

// Items joined by commas; an item with a blank, control character, comma or double quote goes in
// double quotes with inner quotes doubled (the comma-text rules the client splits by).
std::string commaText(const std::vector<std::string> &items);

} // namespace srv

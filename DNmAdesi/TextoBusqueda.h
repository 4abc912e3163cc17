#pragma once

#include <QString>

// The form a text takes for a search: letter case and accents folded, so that "Jose", "JOSÉ" and
// "josé" find each other. Every search of the structure view goes through this one function.
QString textoBusqueda(const QString &text);

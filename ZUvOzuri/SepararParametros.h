#pragma once

#include <QString>

// Splits the host's parameter string into a new Ugnnorma::gSlParams (one entry per space-separated
// word or per double-quoted text) and leaves in text the first entry that begins with AND, or the
// empty text when none does.
void SepararParametros(QString &text);

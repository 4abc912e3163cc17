/*
 * Folds text for searching with ICU and gives SQLite the same folding as an SQL function, so C++
 * code and queries follow one rule. Decomposition comes first because it splits an accented letter
 * into its base letter and a mark, which the loop can then drop.
 */
#include "db/TextFold.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace srv {

std::string foldText(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    // If ICU fails, the text is folded undecomposed: case still goes, but accents within a single
    // character stay.
    if (U_FAILURE(status))
        decomposed = text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Simple folding, one character for one, as the client's QString::toCaseFolded.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

namespace {

void foldTextFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is asked for before its size, since the conversion to UTF-8 can change the number
    // of bytes.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const std::string folded = foldText(std::string_view(text, size_t(size)));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as folded ends with this call.
    sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

void registerFoldText(sqlite3 *db)
{
    sqlite3_create_function(db, "fold_text", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            foldTextFunction, nullptr, nullptr);
}

} // namespace srv

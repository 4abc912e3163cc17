/*
 * Compares a columnar packet with a row packet, letting the kind of each row value decide which
 * column list to look in. Shape is checked first with ASSERT, because the loops index by those
 * counts; cells use EXPECT, so one run reports all the differences. A failed ASSERT leaves only
 * this function, and the calling test goes on.
 */
#include "PacketCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pb = dazarova::v1;

namespace {
// The texts of a column, packed (text_bytes and text_sizes) or one a row.
std::vector<std::string> textsOf(const pb::ColumnData &col)
{
    std::vector<std::string> out(col.texts().begin(), col.texts().end());
    size_t at = 0;
    for (const std::uint32_t size : col.text_sizes()) {
        EXPECT_LE(at + size, col.text_bytes().size());
        // substr() throws when its start is past the end, so the start is clamped and a wrong size
        // shows as a failed check. With 3 bytes and sizes 5 and 1, the second text starts at 3 and
        // is empty.
        out.push_back(col.text_bytes().substr(std::min(at, col.text_bytes().size()), size));
        at += size;
    }
    EXPECT_EQ(at, col.text_bytes().size());
    return out;
}
} // namespace

void expectSameCells(const pb::DataPacket &cols, const pb::DataPacket &rows)
{
    ASSERT_EQ(cols.fields_size(), rows.fields_size());
    for (int c = 0; c < cols.fields_size(); ++c)
        EXPECT_EQ(cols.fields(c).SerializeAsString(), rows.fields(c).SerializeAsString());
    ASSERT_EQ(cols.columns_size(), cols.fields_size());
    ASSERT_EQ(cols.row_count(), rows.rows_size());
    const int n = cols.row_count();
    for (int c = 0; c < cols.columns_size(); ++c) {
        SCOPED_TRACE(cols.fields(c).name());
        const pb::ColumnData &col = cols.columns(c);
        // A column without Nulls may leave the marks out; otherwise there is one a row.
        ASSERT_TRUE(col.nulls_size() == 0 || col.nulls_size() == n);
        const std::vector<std::string> texts = textsOf(col);
        // Null rows take up a place in the value list too, which is what lets row r be read at
        // index r.
        ASSERT_EQ(col.ints_size() + col.floats_size() + int(texts.size()) + col.blobs_size(), n);
        for (int r = 0; r < n; ++r) {
            const pb::Value &v = rows.rows(r).values(c);
            const bool isNull = col.nulls_size() > 0 && col.nulls(r);
            // For a Null only the mark is compared, not the value that fills its place.
            EXPECT_EQ(isNull, v.kind_case() == pb::Value::kNull) << "row " << r;
            switch (v.kind_case()) {
            case pb::Value::kNull:
                break;
            case pb::Value::kIntValue:
                // An integer may travel in a column of floats, where 7 matches 7.0.
                if (col.ints_size() > 0)
                    EXPECT_EQ(col.ints(r), v.int_value()) << "row " << r;
                else
                    EXPECT_EQ(col.floats(r), double(v.int_value())) << "row " << r;
                break;
            case pb::Value::kBoolValue:
                EXPECT_EQ(col.ints(r), v.bool_value() ? 1 : 0) << "row " << r;
                break;
            case pb::Value::kFloatValue:
                EXPECT_EQ(col.floats(r), v.float_value()) << "row " << r;
                break;
            case pb::Value::kDateTime:
                EXPECT_EQ(col.floats(r), v.date_time()) << "row " << r;
                break;
            case pb::Value::kText:
                EXPECT_EQ(texts[size_t(r)], v.text()) << "row " << r;
                break;
            case pb::Value::kBlob:
                EXPECT_EQ(col.blobs(r), v.blob()) << "row " << r;
                break;
            default:
                // Also catches a value with no kind set, which differs from an explicit Null.
                ADD_FAILURE() << "row " << r << ": kind " << v.kind_case();
            }
        }
    }
}

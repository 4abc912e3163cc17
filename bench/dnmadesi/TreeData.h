#pragma once

#include <string>
#include <vector>

// The statements that fill a benchmark database: company 1 with one active tree (3, 'BI') of
// `nodes` nodes in a four-way tree (at most seven levels deep for 2,000 nodes), a level entry per
// node, `assignments` designations of type D and one assignment per designation, each on one of
// the deepest nodes.
std::vector<std::string> benchTreeSql(int nodes, int assignments);
// The tree of benchTreeSql alone, without designations and assignments.
std::vector<std::string> benchTreeOnlySql(int nodes);

// The three statements the calculated fields send for an assignment of designation `designation`
// on node `node` of that tree.
std::vector<std::string> calcStatements(int designation);

// A tree of `nodes` nodes as benchTreeOnlySql and `rows` assignments of company 1 as a company
// holds them: five users, a time of their own, three states, four types of designation of up to
// 25,000 each, nodes all over the tree.
std::vector<std::string> benchAssignmentsSql(int nodes, int rows);

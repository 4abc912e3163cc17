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

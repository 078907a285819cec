// Relation paths and relating through indexes: the chain of relation
// fields that leads from one table to another, the selection of a distant
// table built by loading each record of a selection along such a chain,
// and the two ways of selecting the records of a table related to a
// selection through one indexed field (one array search over the distinct
// values, or one index search a record).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/query/AutomaticRelations.h"

// The progress messages of relating over a selection, and their kind.
inline constexpr int16_t kRelateManyProgress = 22;
inline constexpr int16_t kRelateOneProgress = 23;
inline constexpr int16_t kRelationProgressKind = 64;

// A field descriptor: the table in the high 16 bits, the field in the low.
inline constexpr uint32_t MakeFieldDescriptor(int16_t table, int16_t field) {
    return (uint32_t(uint16_t(table)) << 16) | uint16_t(field);
}
inline constexpr int16_t DescriptorTable(uint32_t d) { return int16_t(d >> 16); }
inline constexpr int16_t DescriptorField(uint32_t d) { return int16_t(d & 0xFFFF); }

// An array of field descriptors, kept in ascending unsigned order or, when
// made without keepSorted, in the order they were added.
struct FieldDescriptorArray {
    bool keepSorted = true;
    std::vector<uint32_t> items;
    void Add(uint32_t descriptor);
};

// The state of one path search: the tables still excluded (every table at
// first; those of the path found leave it), the tables visited, the target
// and the array that receives the path's fields (none: only the answer).
struct RelationPathSearch {
    RelationSet excluded;
    RelationSet visited;
    int16_t target = 0;
    FieldDescriptorArray* path = nullptr;
    // Every table excluded, none visited.
    void Prepare(int16_t targetTable, FieldDescriptorArray* pathArray);
};

// Depth first from table to the target along relation fields, in field
// order; the first path found is kept. The path's fields are added from
// the target's end: the related (table, field), then the relating one.
bool FindRelationPath(int16_t table, RelationPathSearch& search);
// True when a path with at least one relation leads from one table to the
// other; its fields are added to the array.
bool RelationPathExists(int16_t from, int16_t to, FieldDescriptorArray* path);

// The target's selection becomes the records reached from the source's
// selection along the path found (each record loaded with its many-to-one
// relations made automatic, followed only into the path's tables). False
// when the stop flag ended the walk, with the records found so far.
bool RelateSelectionByPath(int16_t source, const RelationPathSearch& search);

// The target's selection becomes the records whose target field equals
// the source field of some record of the source's selection, through one
// array search of the target's index over the source index's distinct
// values. False when that cannot be done (the source field has no usable
// index): the caller relates by loop instead. True with the target left
// alone when the target field has no index.
bool RelateManyByIndex(int16_t sourceTable, int16_t sourceField, int16_t targetTable, int16_t targetField);
// The same through one index search a source record (or each of its
// sub-records' values, when the target's field relates into sub-tables of
// the source); the table searched comes first. Answers the search error word (0 when all went well); a
// stop or an error keeps the target's selection.
int16_t RelateManyByLoop(int16_t targetTable, int16_t targetField, int16_t sourceTable, int16_t sourceField);
// A relation of (table, field) to (relatedTable, relatedField) that passes
// sub-tables of the related table: the field it names lies in the innermost
// one. Relating through it goes by the sub-table's index or by loop, never
// along a path record by record, since no record of the related table is
// loaded for it.
bool RelationPassesSubtables(int16_t table, int16_t field, int16_t relatedTable, int16_t relatedField);

// The automatic arrangement of a structure's table boxes (see
// StructureArrangement.h). The nodes, their links and the lines between
// their field rows are read from the resource file the request names: its
// table list and its definitions.
#include "database/structure/StructureArrangement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"

namespace structure {

namespace {

constexpr int32_t kCentre = kArrangementCanvas / 2;
constexpr int32_t kSpiralStep = 10;
constexpr int32_t kClearance = 20;
constexpr int32_t kTurnOut = 23;   // a line turns this far outside a box
constexpr int32_t kWideGap = 46;   // a gap wide enough to turn inside
constexpr int32_t kArrangedEdge = 50;
constexpr int16_t kMissingResource = -192;
constexpr size_t kNone = std::numeric_limits<size_t>::max();

// A relation line of a node: from a field row of it to a row of another.
struct Relation {
    int16_t field;
    size_t target;
    int16_t targetField;  // 0: the target's title bar
};

struct LayoutNode {
    Handle definitions = 0;
    int16_t id = 0;
    int16_t fieldCount = 0;
    std::vector<size_t> links;
    std::vector<Relation> relations;
    int16_t leaving = 0, arriving = 0;
    int32_t left = 0, top = 0;
    int32_t width = 0, height = 0;
    int16_t stored[4] = {};  // top, left, bottom, right before the arrangement
    bool placed = false;
};

struct Layout {
    std::vector<LayoutNode> nodes;
    int32_t lineHeight = 0;
    int32_t titleHeight = 0;
    int32_t fineSpan = 0;
    Handle tableList = 0;
    int16_t tableCount = 0;
};

// A box at a position: the node and where its top-left corner stands.
struct Box {
    size_t node;
    int32_t left, top;
};

struct Score {
    int64_t penalty = 0;
    int64_t length = 0;
    int64_t shortest = std::numeric_limits<int64_t>::max();
};

int16_t LayerErrorOr(int16_t fallback) { return PseudoResError != 0 ? PseudoResError : fallback; }

size_t NodeOfId(const Layout& l, int16_t id) {
    for (size_t i = 0; i < l.nodes.size(); ++i)
        if (l.nodes[i].id == id) return i;
    return kNone;
}

// The definitions id of table t in the file's table list; 0 when none.
int16_t DefinitionsIdOfTable(const Layout& l, int16_t table) {
    if (table < 1 || table > l.tableCount) return 0;
    TableListEntry entry;
    std::memcpy(&entry, mac::HandleData(l.tableList) + TableListEntryOffset(table), sizeof entry);
    return entry.definitionsId;
}

// Where a field's relation leads in the file: a sub-table field to its
// sub-table's definitions (title bar), a related field to the related
// table's, or the innermost sub-table's on its path.
bool RelationTarget(const Layout& l, Handle definitions, int16_t field, int16_t* id, int16_t* targetField) {
    FieldDefinition record{};
    if (!ReadFieldDefinition(definitions, field, &record)) return false;
    if (record.type == uint8_t(FieldType::subtable)) {
        *id = int16_t(record.attributes);
        *targetField = 0;
        return true;
    }
    if (IsOutsideDataType(record.type) || record.relatedTable == 0) return false;
    int16_t target = DefinitionsIdOfTable(l, record.relatedTable);
    const int16_t depth = std::min<int16_t>(record.relationDepth, 4);
    for (int16_t step = 0; step < depth && target != 0; ++step) {
        const size_t at = NodeOfId(l, target);
        FieldDefinition sub{};
        if (at == kNone || !ReadFieldDefinition(l.nodes[at].definitions, record.relationPath[step], &sub) ||
            sub.type != uint8_t(FieldType::subtable))
            return false;
        target = int16_t(sub.attributes);
    }
    if (target == 0) return false;
    *id = target;
    *targetField = record.relatedField;
    return true;
}

void LinkLayoutNodes(Layout& l, size_t a, size_t b) {
    std::vector<size_t>& toB = l.nodes[a].links;
    if (std::find(toB.begin(), toB.end(), b) == toB.end()) toB.push_back(b);
    std::vector<size_t>& toA = l.nodes[b].links;
    if (std::find(toA.begin(), toA.end(), a) == toA.end()) toA.push_back(a);
    ++l.nodes[a].leaving;
    ++l.nodes[b].arriving;
}

bool IsLinkedNode(const Layout& l, size_t a, size_t b) {
    const std::vector<size_t>& links = l.nodes[a].links;
    return std::find(links.begin(), links.end(), b) != links.end();
}

bool FitsCanvas(const LayoutNode& n, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x + n.width <= kArrangementCanvas && y + n.height <= kArrangementCanvas;
}

// The box widened by the clearance meets a placed node's box, edges
// touching included.
bool MeetsPlacedBox(const Layout& l, size_t n, int32_t x, int32_t y) {
    const LayoutNode& node = l.nodes[n];
    const int32_t left = x - kClearance, top = y - kClearance;
    const int32_t right = x + node.width + kClearance, bottom = y + node.height + kClearance;
    for (size_t i = 0; i < l.nodes.size(); ++i) {
        const LayoutNode& other = l.nodes[i];
        if (i == n || !other.placed) continue;
        if (left <= other.left + other.width && other.left <= right && top <= other.top + other.height &&
            other.top <= bottom)
            return true;
    }
    return false;
}

// The middle of a field's row in a box whose top is at top; the title bar
// for field 0 and for a row below the box's stored height.
int32_t RowMiddle(const Layout& l, const Box& b, int16_t field) {
    const LayoutNode& node = l.nodes[b.node];
    int32_t y = b.top + (int32_t(field) - 1) * l.lineHeight + l.titleHeight + 14;
    const int32_t storedHeight = node.stored[2] - node.stored[0];
    if (field == 0 || y - b.top > storedHeight - l.lineHeight) y = b.top + (l.titleHeight + 5) / 2;
    return y + l.lineHeight / 2;
}

// The line from a field row of the first box to one of the second: its
// length, and its penalty, the length of it that crosses the stored boxes
// of every other node.
void RelationLineCost(const Layout& l, int16_t firstField, const Box& a, const Box& b, int16_t secondField,
                      int64_t* penalty, int64_t* length) {
    *penalty = 0;
    *length = 0;
    if (a.node == b.node && firstField == secondField) return;
    const int32_t m1 = RowMiddle(l, a, firstField), m2 = RowMiddle(l, b, secondField);
    const int32_t aLeft = a.left, aRight = a.left + l.nodes[a.node].width;
    const int32_t bLeft = b.left, bRight = b.left + l.nodes[b.node].width;
    int32_t x1 = 0, x2 = 0, xm = 0;
    if (a.node == b.node) {
        x1 = x2 = aLeft;
        xm = aLeft - kTurnOut;
    } else if (aRight < bLeft) {
        if (bLeft - aRight >= kWideGap) {
            x1 = aRight, x2 = bLeft, xm = (aRight + bLeft) / 2;
        } else {
            x1 = aRight, x2 = bRight, xm = bRight + kTurnOut;
        }
    } else if (aLeft > bRight) {
        if (aLeft - bRight >= kWideGap) {
            x1 = aLeft, x2 = bRight, xm = (aLeft + bRight) / 2;
        } else {
            x1 = aLeft, x2 = bLeft, xm = bLeft - kTurnOut;
        }
    } else if (aLeft > bLeft) {
        x1 = aLeft, x2 = bLeft, xm = bLeft - kTurnOut;
    } else {
        x1 = aRight, x2 = bRight, xm = std::max(aRight, bRight) + kTurnOut;
    }
    *length = std::abs(xm - x1) + std::abs(m2 - m1) + std::abs(x2 - xm);
    for (size_t i = 0; i < l.nodes.size(); ++i) {
        if (i == a.node || i == b.node) continue;
        const int16_t* r = l.nodes[i].stored;
        *penalty += OverlapLength(x1, xm, m1, m1, r) + OverlapLength(xm, xm, m1, m2, r) +
                    OverlapLength(xm, x2, m2, m2, r);
    }
}

void AddLine(const Layout& l, int16_t firstField, const Box& a, const Box& b, int16_t secondField, Score& s) {
    int64_t penalty = 0, length = 0;
    RelationLineCost(l, firstField, a, b, secondField, &penalty, &length);
    s.penalty += penalty;
    s.length += length;
    s.shortest = std::min(s.shortest, length);
}

// Every line between node n standing at (x, y) and its placed linked nodes:
// first from n's own fields, then from the fields of those nodes.
Score ScoreAt(const Layout& l, size_t n, int32_t x, int32_t y) {
    Score s;
    const Box here{n, x, y};
    for (const Relation& r : l.nodes[n].relations) {
        const LayoutNode& t = l.nodes[r.target];
        if (t.placed && IsLinkedNode(l, n, r.target)) AddLine(l, r.field, here, Box{r.target, t.left, t.top}, r.targetField, s);
    }
    for (const size_t k : l.nodes[n].links) {
        const LayoutNode& other = l.nodes[k];
        if (!other.placed) continue;
        for (const Relation& r : other.relations)
            if (r.target == n) AddLine(l, r.field, Box{k, other.left, other.top}, here, r.targetField, s);
    }
    return s;
}

bool HasPlacedLink(const Layout& l, size_t n) {
    for (const size_t k : l.nodes[n].links)
        if (l.nodes[k].placed) return true;
    return false;
}

// The square spiral of candidate positions around the canvas's middle, in
// steps of 10: right, down, left and up, each pair of legs a step longer,
// until it has passed the canvas edge on all four sides. visit answers
// false to stop; the answer is whether the spiral ran to its end.
template <typename Visit>
bool WalkSpiral(Visit visit) {
    int32_t x = kCentre, y = kCentre;
    int32_t minX = x, maxX = x, minY = y, maxY = y;
    if (!visit(x, y)) return false;
    static constexpr int32_t kDx[] = {1, 0, -1, 0}, kDy[] = {0, 1, 0, -1};
    for (int32_t leg = 0;; ++leg) {
        const int32_t steps = leg / 2 + 1;
        for (int32_t s = 0; s < steps; ++s) {
            x += kDx[leg % 4] * kSpiralStep;
            y += kDy[leg % 4] * kSpiralStep;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            if (minX < 0 && minY < 0 && maxX > kArrangementCanvas && maxY > kArrangementCanvas) return true;
            if (!visit(x, y)) return false;
        }
    }
}

void PlaceByThresholds(Layout& l, const std::vector<size_t>& among);

// The vertical fine adjustment once the spiral ran out: the positions one
// unit apart over a line and a half around the chosen top, inside the
// canvas; the first, or with placed links the one whose shortest line is
// the shortest.
void AdjustVertically(Layout& l, size_t n, bool linked) {
    LayoutNode& node = l.nodes[n];
    const int32_t s = l.fineSpan;
    int32_t bestTop = node.top;
    int64_t bestShortest = std::numeric_limits<int64_t>::max();
    bool found = false;
    for (int32_t top = node.top - s / 2; top <= node.top - s / 2 + s; ++top) {
        if (!FitsCanvas(node, node.left, top)) continue;
        if (!linked) {
            bestTop = top;
            found = true;
            break;
        }
        const int64_t shortest = ScoreAt(l, n, node.left, top).shortest;
        if (!found || shortest < bestShortest) {
            bestTop = top;
            bestShortest = shortest;
            found = true;
        }
    }
    if (found) node.top = bestTop;
}

void PlaceLayoutNode(Layout& l, size_t n) {
    LayoutNode& node = l.nodes[n];
    const bool linked = HasPlacedLink(l, n);
    bool found = false;
    Score best;
    int32_t bestX = node.left, bestY = node.top;
    const bool ranOut = WalkSpiral([&](int32_t x, int32_t y) {
        if (!FitsCanvas(node, x, y) || MeetsPlacedBox(l, n, x, y)) return true;
        if (!linked) {
            bestX = x, bestY = y, found = true;
            return false;
        }
        const Score s = ScoreAt(l, n, x, y);
        if (!found || s.penalty < best.penalty || (s.penalty == best.penalty && s.length < best.length)) {
            best = s;
            bestX = x, bestY = y, found = true;
        }
        return true;
    });
    node.left = bestX;
    node.top = bestY;
    if (ranOut) AdjustVertically(l, n, linked);
    node.placed = true;
    std::vector<size_t> neighbours;
    for (const size_t k : node.links)
        if (!l.nodes[k].placed) neighbours.push_back(k);
    PlaceByThresholds(l, neighbours);
}

// Places the nodes among the given ones, the most connected first: the
// first unplaced one whose leaving and arriving relations and fields reach
// the thresholds; with none, the field threshold is lowered, then the
// arriving one, then the leaving one, each starting again at its maximum.
void PlaceByThresholds(Layout& l, const std::vector<size_t>& among) {
    int32_t maxLeaving = 0, maxArriving = 0, maxFields = 0;
    for (const size_t i : among) {
        maxLeaving = std::max<int32_t>(maxLeaving, l.nodes[i].leaving);
        maxArriving = std::max<int32_t>(maxArriving, l.nodes[i].arriving);
        maxFields = std::max<int32_t>(maxFields, l.nodes[i].fieldCount);
    }
    int32_t leaving = maxLeaving, arriving = maxArriving, fields = maxFields;
    while (leaving >= 0) {
        size_t chosen = kNone;
        for (const size_t i : among) {
            const LayoutNode& n = l.nodes[i];
            if (!n.placed && n.leaving >= leaving && n.arriving >= arriving && n.fieldCount >= fields) {
                chosen = i;
                break;
            }
        }
        if (chosen != kNone) {
            PlaceLayoutNode(l, chosen);
            continue;
        }
        if (--fields >= 0) continue;
        fields = maxFields;
        if (--arriving >= 0) continue;
        arriving = maxArriving;
        --leaving;
    }
}

// The nodes, their relations and links, read from the current file.
int16_t ReadLayout(Layout& l) {
    l.tableList = PseudoGet1Resource(kTableListType, 0);
    if (l.tableList == 0) return LayerErrorOr(kMissingResource);
    const int32_t listSize = mac::GetHandleSize(l.tableList);
    if (listSize < kTableListHeaderSize) return kBadTableError;
    std::memcpy(&l.tableCount, mac::HandleData(l.tableList), sizeof l.tableCount);
    if (l.tableCount < 0 || TableListSize(l.tableCount) > listSize) return kBadTableError;
    const int16_t count = PseudoCount1Resources(kDefinitionsType, true);
    for (int16_t i = 1; i <= count; ++i) {
        LayoutNode node;
        node.definitions = PseudoGet1IndResource(kDefinitionsType, i, true);
        PseudoResType type = 0;
        TableDefinition header{};
        if (node.definitions == 0 || !PseudoGetResInfo(node.definitions, &node.id, &type) ||
            !ReadDefinitionsHeader(node.definitions, &header))
            return LayerErrorOr(kMissingResource);
        node.fieldCount = DefinitionsFieldCount(node.definitions);
        node.stored[0] = header.boxTop, node.stored[1] = header.boxLeft;
        node.stored[2] = header.boxBottom, node.stored[3] = header.boxRight;
        node.width = std::max(0, header.boxRight - header.boxLeft);
        node.height = std::max(0, header.boxBottom - header.boxTop);
        l.nodes.push_back(node);
    }
    for (size_t n = 0; n < l.nodes.size(); ++n) {
        for (int16_t f = 1; f <= l.nodes[n].fieldCount; ++f) {
            int16_t id = 0, targetField = 0;
            if (!RelationTarget(l, l.nodes[n].definitions, f, &id, &targetField)) continue;
            const size_t target = NodeOfId(l, id);
            if (target == kNone || target == n) continue;
            l.nodes[n].relations.push_back(Relation{f, target, targetField});
            LinkLayoutNodes(l, n, target);
        }
    }
    return 0;
}

// Moves the boxes so that the topmost and leftmost stand at 50, and writes
// each box into its definitions.
int16_t WriteLayout(const Layout& l, int16_t file) {
    int32_t minTop = std::numeric_limits<int32_t>::max(), minLeft = std::numeric_limits<int32_t>::max();
    for (const LayoutNode& n : l.nodes) {
        minTop = std::min(minTop, n.top);
        minLeft = std::min(minLeft, n.left);
    }
    for (const LayoutNode& n : l.nodes) {
        TableDefinition header{};
        if (!ReadDefinitionsHeader(n.definitions, &header)) return LayerErrorOr(kMissingResource);
        const int32_t top = n.top - minTop + kArrangedEdge, left = n.left - minLeft + kArrangedEdge;
        header.boxTop = int16_t(top);
        header.boxLeft = int16_t(left);
        header.boxBottom = int16_t(top + n.height);
        header.boxRight = int16_t(left + n.width);
        WriteDefinitionsHeader(n.definitions, header);
        if (!PseudoWriteResource(n.definitions)) return LayerErrorOr(kMissingResource);
    }
    if (!PseudoUpdateResFile(file)) return LayerErrorOr(kMissingResource);
    return 0;
}

// The file the request names is current for the span of the arrangement.
class ArrangedFileScope {
public:
    explicit ArrangedFileScope(int16_t file) : fFormer(PseudoCurResFile()) { PseudoUseResFile(file); }
    ~ArrangedFileScope() { PseudoUseResFile(fFormer); }
    ArrangedFileScope(const ArrangedFileScope&) = delete;
    ArrangedFileScope& operator=(const ArrangedFileScope&) = delete;

private:
    int16_t fFormer;
};

}  // namespace

int32_t OverlapLength(int32_t x1, int32_t x2, int32_t y1, int32_t y2, const int16_t rect[4]) {
    const int32_t top = rect[0], left = rect[1], bottom = rect[2], right = rect[3];
    int32_t from = 0, to = 0;
    if (x1 == x2) {
        if (x1 < left || x1 > right) return 0;
        from = std::max(std::min(y1, y2), top);
        to = std::min(std::max(y1, y2), bottom);
    } else {
        if (y1 < top || y1 > bottom) return 0;
        from = std::max(std::min(x1, x2), left);
        to = std::min(std::max(x1, x2), right);
    }
    return to > from ? to - from : 0;
}

int16_t ArrangeStructure(int16_t file) {
    if (FindPseudoFileByRef(file) == nullptr) return int16_t(mac::resFNotFound);
    const ArrangedFileScope scope(file);
    PseudoResError = 0;
    Layout l;
    l.lineHeight = BoxMetrics().fieldLineHeight;
    l.titleHeight = BoxMetrics().titleHeight;
    l.fineSpan = FontMeasures().regular.lineHeight + 4;
    if (const int16_t error = ReadLayout(l); error != 0) return error;
    if (l.nodes.empty()) return 0;
    std::vector<size_t> all(l.nodes.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    PlaceByThresholds(l, all);
    return WriteLayout(l, file);
}

}  // namespace structure

// The chains of vertex-buffer elements a base keeps per vertex kind (rigid, 4-bone, 8-bone),
// normal map and coordinate-set count: how lists are laid out in them, linked and unlinked.
// Both device back ends share this; each allocates, frees and fills its own element record (a
// record with VertexCount, IndexCount, Next and Prev).
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

// Calls visit(element) for every element of every chain; visit may free the element.
template <class Element, class Visit>
void ForEachModelChainElement(ModelBaseRecord& base, Visit visit) {
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      for (int c = 0; c < 9; ++c) {
        auto* e = static_cast<Element*>(base.ChainFirst[k][n][c]);
        while (e != nullptr) {
          Element* next = e->Next;
          visit(e);
          e = next;
        }
      }
    }
  }
}

// Frees every element of every chain with freeElement and forgets where each list was.
template <class Element, class Free>
void FreeModelChains(ModelBaseRecord& base, Free freeElement) {
  ForEachModelChainElement<Element>(base, freeElement);
  std::memset(base.ChainCounts, 0, sizeof base.ChainCounts);
  std::memset(base.ChainFirst, 0, sizeof base.ChainFirst);
  std::memset(base.ChainLast, 0, sizeof base.ChainLast);
  base.VertexBufferElements = 0;
  for (int i = 0; i < base.TriangleListCount; ++i) {
    ModelTriangleList& list = base.TriangleLists[i];
    list.Element = nullptr;
    list.BaseVertex = list.FirstIndex = list.OutlineFirstIndex = 0;
  }
}

// Puts a new element at the end of its chain.
template <class Element>
void LinkModelChainElement(ModelBaseRecord& base, Element* e, int kind, int normalMap, int sets) {
  void*& first = base.ChainFirst[kind][normalMap][sets];
  void*& last = base.ChainLast[kind][normalMap][sets];
  e->Prev = static_cast<Element*>(last);
  if (last != nullptr) static_cast<Element*>(last)->Next = e;
  if (first == nullptr) first = e;
  last = e;
  ++base.ChainCounts[kind][normalMap][sets];
  ++base.VertexBufferElements;
}

// What a back end decides in the layout: the chain's coordinate-set slot of a mesh, how many
// copies of a list an element holds, whether counts are checked, the element limits, and how a
// new element is made (returns null when it cannot be).
template <class Element>
struct ModelChainRules {
  int (*SetsOf)(const ModelBaseMesh& mesh);
  std::int64_t (*CopiesOf)(const ModelBaseRecord& base, const ModelTriangleList& list);
  bool RejectNegativeCounts;
  int IndexLimit;
  int VertexLimit;
  Element* (*Append)(ModelBaseRecord& base, int kind, int normalMap, int sets);
};

// Assigns each list the next room of its chain's current element (a new element when the
// current one holds something and would reach a limit with this list). Counts come from loaded
// data: they are reckoned in 64 bits and a total beyond 32 bits fails. 0, or -1 with the
// elements made so far left for the caller to free.
template <class Element>
int AssignModelChains(ModelBaseRecord& base, const ModelChainRules<Element>& rules) {
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  Element* current[3][2][9] = {};
  for (int m = 0; m < base.MeshCount; ++m) {
    const ModelBaseMesh& mesh = base.Meshes[m];
    const int sets = rules.SetsOf(mesh);
    const int normalMap = MV1_MeshNormalMapped(mesh);
    for (int i = 0; i < mesh.TriangleListCount; ++i) {
      ModelTriangleList& list = mesh.TriangleLists[i];
      list.Element = nullptr;
      const int kind = MV1_VertexChainKind(base, list);
      if (kind < 0) continue;
      const std::int64_t copies = rules.CopiesOf(base, list);
      if (rules.RejectNegativeCounts &&
          (list.VertexCount < 0 || list.IndexCount < 0 || list.OutlineIndexCount < 0 || copies < 1)) {
        return -1;
      }
      const std::int64_t needVertices = static_cast<std::int64_t>(list.VertexCount) * copies;
      const std::int64_t needIndices = (static_cast<std::int64_t>(list.IndexCount) + list.OutlineIndexCount) * copies;
      Element*& e = current[kind][normalMap][sets];
      if (e == nullptr || ((e->VertexCount > 0 || e->IndexCount > 0) &&
                           (e->IndexCount + needIndices >= rules.IndexLimit ||
                            e->VertexCount + needVertices >= rules.VertexLimit))) {
        e = rules.Append(base, kind, normalMap, sets);
        if (e == nullptr) return -1;
      }
      if (e->VertexCount + needVertices > kMax32 || e->IndexCount + needIndices > kMax32) return -1;
      list.Element = e;
      list.BaseVertex = e->VertexCount;
      list.FirstIndex = e->IndexCount;
      list.OutlineFirstIndex = static_cast<int>(list.FirstIndex + static_cast<std::int64_t>(list.IndexCount) * copies);
      e->VertexCount += static_cast<std::int32_t>(needVertices);
      e->IndexCount += static_cast<std::int32_t>(needIndices);
    }
  }
  return 0;
}

// A chain whose last element got no indices loses it (freed with freeElement).
template <class Element, class Free>
void DropEmptyModelChainEnds(ModelBaseRecord& base, Free freeElement) {
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      for (int c = 0; c < 9; ++c) {
        auto* last = static_cast<Element*>(base.ChainLast[k][n][c]);
        if (last == nullptr || last->IndexCount > 0) continue;
        for (int i = 0; i < base.TriangleListCount; ++i) {
          if (base.TriangleLists[i].Element == last) base.TriangleLists[i].Element = nullptr;
        }
        base.ChainLast[k][n][c] = last->Prev;
        if (last->Prev != nullptr) last->Prev->Next = nullptr;
        if (base.ChainFirst[k][n][c] == last) base.ChainFirst[k][n][c] = nullptr;
        --base.ChainCounts[k][n][c];
        --base.VertexBufferElements;
        freeElement(last);
      }
    }
  }
}

}  // namespace ZeDod

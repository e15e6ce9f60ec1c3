// Walks of a local index tree (a local folder or an installed product's update
// folder): every node's index.txt lies below the root under its relative folder.
#pragma once

// Walks from node {root}{parent}{folder}. At the top node ([top] set) the control
// section is read first and the list finished last. Returns the node's result (a
// leaf's ReadLeafIndex result, 0 for an inner node); `lastLeafResult`, when
// given, receives the result of the last leaf read.
int LoadLocalIndexTree(const wchar_t* root, const wchar_t* parent, const wchar_t* folder, bool top,
                       int* lastLeafResult = nullptr);

// The engine tree: starts at indexengine.txt (index.txt below), follows every
// child, reads no control section and does not finish the list.
int LoadLocalEngineIndexTree(const wchar_t* root, const wchar_t* parent, const wchar_t* folder,
                             bool top, int* lastLeafResult = nullptr);

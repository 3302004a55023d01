#pragma once

// The fabrication side of document graphics: the module start-up that hooks
// the draws of the slice-set and prepared-mesh objects into every open
// document and reads their resource library, and the one colour table that
// those draws read from "Fab.lua" in the DMG resource folder. Main thread
// only.

#include "Base/vnBitField.h"

namespace akDMD {
class Object;
}
namespace akRES {
class ReadResourceFilesMsg;
}

namespace akDMG {

class DocumentDraw;
class ObjectDraw;
class RegisterObjectDrawMsg;

// The colours of the fabrication draws, opaque black until first read. The
// slice entries come in the order of their keys in "Fab.lua".
struct FabColorTable {
    enum Entry {
        SliceCap,
        SliceSide,
        ErrorCap,
        ErrorSide,
        ComponentCap,
        ComponentSide,
        PrimaryLine,
        PrimaryCandidate,
        PrimarySelection,
        PrimaryBoth,
        SecondaryLine,
        SecondaryCandidate,
        SecondarySelection,
        SecondaryBoth,
        SliceColorCount
    };

    vnUtil::Color slice[SliceColorCount];
    vnUtil::Color prepMesh;

    // The key of a slice entry in "Fab.lua".
    static const char* key(int entry);
    static const char* prepMeshKey() { return "prepMeshColor"; }
};

// The process's one table; every draw shares it.
FabColorTable& fabColorTable();

// Which colours a draw reads on construction.
enum class FabColors { Slices, PrepMesh };

// Reads "Fab.lua" of the call context's loader into the table. A missing or
// unreadable file, a missing key or an entry that is not an array of four
// numbers keeps that entry's previous colour (the reader names a file it
// could not read).
void readFabColors(FabColors which);

// The document-graphics module start-up: runs initializeFabDraws.
void initModule();
// Once per message bus: onRegisterFabObjectDraws on RegisterObjectDrawMsg
// and onReadFabResourceFiles on akRES::ReadResourceFilesMsg, order key 0.
void initializeFabDraws();
// Registers the slices draw for slice-set objects and the prepared-mesh
// draw for prepared-mesh objects.
void onRegisterFabObjectDraws(RegisterObjectDrawMsg& message);
// Has the loader read "FabDMG.lua" of its DMG folder.
void onReadFabResourceFiles(akRES::ReadResourceFilesMsg& message);

// The factories; the document draw owns what they return. Null for an
// object without the attribute the draw shows.
ObjectDraw* createFabSlicesDraw(DocumentDraw* documentDraw, akDMD::Object* object);
ObjectDraw* createFabPrepMeshDraw(DocumentDraw* documentDraw, akDMD::Object* object);

}  // namespace akDMG

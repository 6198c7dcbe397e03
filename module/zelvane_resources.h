/*
 * The resources the module carries, in one place: the resource script and
 * the interface definition of the Windows build include this header, and
 * the POSIX build compiles the same values into the module. Only #define
 * lines: the resource compiler's preprocessor reads it too.
 */
#ifndef ZELVANE_RESOURCES_H
#define ZELVANE_RESOURCES_H

/* U.S. English: every resource, and the version block's translation. */
#define ZELVANE_RESOURCE_LANGUAGE 1033
#define ZELVANE_RESOURCE_CODEPAGE 1200

/* Kept equal to the build's project version (module/CMakeLists.txt checks). */
#define ZELVANE_VERSION_MAJOR 1
#define ZELVANE_VERSION_MINOR 0
#define ZELVANE_VERSION_PATCH 0
#define ZELVANE_VERSION_BUILD 1
#define ZELVANE_VERSION_NUMBERS 1,0,0,1
#define ZELVANE_VERSION_TEXT "1, 0, 0, 1"

#define ZELVANE_COMPANY_NAME ""
#define ZELVANE_FILE_DESCRIPTION "Zelvane DLL"
#define ZELVANE_INTERNAL_NAME "Zelvane"
#define ZELVANE_LEGAL_COPYRIGHT "Copyright (C) 2026 Zelvane developers"
#define ZELVANE_LEGAL_TRADEMARKS ""
#define ZELVANE_ORIGINAL_FILENAME "Zelvane.DLL"
#define ZELVANE_PRODUCT_NAME "Zelvane Dynamic Link Library"
/* Present and empty: the module exports no registration function. */
#define ZELVANE_OLE_SELF_REGISTER ""

/* The type library: resource TYPELIB 1, built from zelvane.idl. */
#define ZELVANE_TYPELIB_ID 1
#define ZELVANE_TYPELIB_FILE "Zelvane.tlb"

/* The string table. The module never loads these itself; hosts find them
 * through the framework's look-up once the module is linked in. */
#define IDS_SOCKETS_INIT_FAILED 101
#define IDS_SOCKETS_INIT_FAILED_TEXT "Windows sockets initialization failed."

#endif /* ZELVANE_RESOURCES_H */

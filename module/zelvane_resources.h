/*
 * The resources the module carries, in one place: the resource script of
 * the Windows build includes this header, module/CMakeLists.txt reads the
 * type library's file name from it, and the POSIX build compiles the same
 * values into the module. Only #define lines and includes of such headers:
 * the resource compiler's preprocessor reads it too.
 */
#ifndef ZELVANE_RESOURCES_H
#define ZELVANE_RESOURCES_H

#include "module/zelvane_version.h" /* generated from project()'s version */

/* U.S. English: every resource, and the version block's translation. */
#define ZELVANE_RESOURCE_LANGUAGE 1033
#define ZELVANE_RESOURCE_CODEPAGE 1200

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

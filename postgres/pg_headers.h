// PostgreSQL's server headers for the C++ adapter files, with C linkage.
//
// PostgreSQL reports errors by longjmp (ereport). A longjmp must not cross a
// C++ frame with an object still to destroy, so the adapters call the
// engine-free routines in frames of their own that end before any ereport,
// and hold only trivially destructible values where PostgreSQL may raise an
// error (reading a numeric, detoasting a text, palloc).
#pragma once

// The module is built with hidden symbols; what PostgreSQL calls (the magic
// block, the V1 functions and their info records) is marked for export.
#ifndef PGDLLEXPORT
#define PGDLLEXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#include "postgres.h"

#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "access/htup_details.h"
#include "catalog/pg_proc.h"
#include "catalog/pg_type.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/memutils.h"
#include "utils/numeric.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
}

/* The null-pointer calls made from C (null_calls.c). */
#ifndef NORVEK_NULL_CALLS_H
#define NORVEK_NULL_CALLS_H

#ifdef __cplusplus
extern "C" {
#endif

struct NullCall {
  const char* what;
  unsigned got;
  unsigned want;
};

/* Fills out (max entries); returns the number of calls made. */
int NullCallsFromC(struct NullCall* out, int max);

#ifdef __cplusplus
}
#endif

#endif

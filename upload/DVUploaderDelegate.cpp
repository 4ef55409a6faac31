/*
 * Gives the delegate interface its out-of-line virtual destructor.
 */
#include "upload/DVUploaderDelegate.h"

DVUploaderDelegate::~DVUploaderDelegate() = default;

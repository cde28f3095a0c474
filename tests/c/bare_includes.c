/* A caller written for the bare header names, <mime.h> and <mailhdr.h>, as
 * they were documented first: built with the include flags that pkg-config
 * gives for the installed library, mime.h first so that its own include of
 * mailhdr.h is the one resolved. */
#include <string.h>

#include <mime.h>
#include <mailhdr.h>

int main(void) {
    mime_message record;
    memset(&record, 0, sizeof record);
    mailhdr_init();
    return record.attachment;
}

; The program part of a built article. The builder appends a header and the page after
; the label `header`: rows (word), offset of the page buffer (word), flags (byte: bit 0
; iCE colours), a spare byte, then the characters and the attributes of the page's cells,
; each packed on its own (a control byte c < 80h: c+1 bytes follow as they are; c >= 80h:
; the next byte stands for (c and 7Fh) + 3 of itself).
; The program unpacks the page behind itself in its segment, draws the first screen
; straight into video memory and, when the page is longer than a screen, shows 24 rows
; of it at a time over a prompt on the bottom row that tells where the reader is, and
; lets the reader move through it until Escape or Enter. That key is left in the BIOS
; keyboard buffer, so that the wait for a key of whoever ran the page takes it too and
; one key returns. It ends with the cursor on the bottom row.
; INT 10h/16h/21h services and BIOS data area fields from the IBM PC Technical Reference
; and the MS-DOS programmer's reference.
bits 16
cpu 8086
org 100h

SCREEN_ROWS     equ 25
ROW_BYTES       equ 160
SCREEN_WORDS    equ SCREEN_ROWS * ROW_BYTES / 2
VIEW_ROWS       equ SCREEN_ROWS - 1
COLUMNS         equ ROW_BYTES / 2
BDA             equ 40h
BDA_MODE        equ 49h
BDA_PAGE_START  equ 4Eh
BDA_CRTC        equ 63h
BDA_MODE_SELECT equ 65h
BDA_ACTIVE_PAGE equ 62h
PSP_MEMORY_TOP  equ 2
FLAG_ICE        equ 1
BLINK_ENABLE    equ 20h
KEY_ESCAPE      equ 1Bh
KEY_ENTER       equ 0Dh
KEY_SPACE       equ 20h
SCAN_HOME       equ 47h
SCAN_UP         equ 48h
SCAN_PGUP       equ 49h
SCAN_END        equ 4Fh
SCAN_DOWN       equ 50h
SCAN_PGDN       equ 51h

start:
        cld
        ; The page buffer and the stack take the whole 64 KiB segment.
        mov     ax, [PSP_MEMORY_TOP]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, 1000h
        jae     .memory_ok
        mov     dx, no_memory
        mov     ah, 09h
        int     21h
        mov     ax, 4C08h
        int     21h
.memory_ok:
        push    ds
        pop     es
        mov     ax, [header + 0]
        mov     [rows], ax
        mov     cx, ROW_BYTES / 2
        mul     cx
        mov     [cells], ax
        mov     si, header + 6
        mov     di, [header + 2]
        mov     cx, [cells]
        call    unpack
        mov     di, [header + 2]
        inc     di
        mov     cx, [cells]
        call    unpack

        ; Text memory: B000 in mode 7, B800 in modes 2 and 3; any other mode is left
        ; for mode 3.
        mov     ax, BDA
        mov     es, ax
        mov     bx, 0B000h
        mov     al, [es:BDA_MODE]
        cmp     al, 7
        je      .video
        mov     bx, 0B800h
        cmp     al, 2
        je      .video
        cmp     al, 3
        je      .video
        mov     ax, 0003h
        int     10h
.video:
        mov     [video_segment], bx
        mov     ax, [es:BDA_PAGE_START]
        mov     [video_offset], ax
        mov     al, [es:BDA_ACTIVE_PAGE]
        mov     [page], al

        ; iCE colours: attribute bit 7 brightens the background instead of blinking, on
        ; EGA/VGA through the BIOS and on CGA/MDA through the mode control register.
        test    byte [header + 4], FLAG_ICE
        jz      .colours_set
        mov     ax, 1003h
        xor     bx, bx
        int     10h
        mov     ax, BDA
        mov     es, ax
        mov     dx, [es:BDA_CRTC]
        add     dx, 4
        mov     al, [es:BDA_MODE_SELECT]
        and     al, ~BLINK_ENABLE
        mov     [es:BDA_MODE_SELECT], al
        out     dx, al
.colours_set:

        mov     word [top], 0
        mov     word [view_words], SCREEN_WORDS
        cmp     word [rows], SCREEN_ROWS
        ja      .long
        call    draw
        jmp     finish
.long:
        ; A long page: 24 rows at a time, the prompt below them.
        mov     word [view_words], VIEW_ROWS * COLUMNS
        mov     ax, [rows]
        sub     ax, VIEW_ROWS
        mov     [last_top], ax
        mov     ax, [rows]
        add     ax, VIEW_ROWS - 1
        xor     dx, dx
        mov     cx, VIEW_ROWS
        div     cx
        mov     [screens], ax
        ; The prompt takes the colours of the page's last cell, its background; a
        ; foreground equal to the background is made readable.
        mov     bx, [header + 2]
        add     bx, [cells]
        add     bx, [cells]
        mov     ah, [bx - 1]
        mov     al, ah
        mov     cl, 4
        shr     al, cl
        xor     al, ah
        test    al, 0Fh
        jnz     .prompt_colours
        xor     ah, 07h
.prompt_colours:
        mov     [prompt_attribute], ah
        call    draw

        ; Paging: the cursor is hidden meanwhile and gets its shape back at the end.
        mov     ah, 03h
        mov     bh, [page]
        int     10h
        mov     [cursor_shape], cx
        mov     ah, 01h
        mov     cx, 2000h
        int     10h
next_key:
        ; Escape and Enter are looked at, not taken: they stay for the caller's wait.
        mov     ah, 01h
        int     16h
        jz      next_key
        cmp     al, KEY_ESCAPE
        je      leave
        cmp     al, KEY_ENTER
        je      leave
        xor     ah, ah
        int     16h
        cmp     al, KEY_SPACE
        jne     .not_space
        mov     ah, SCAN_PGDN
        jmp     .extended
.not_space:
        cmp     al, 0
        je      .extended
        cmp     al, 0E0h
        jne     next_key
.extended:
        mov     bx, [top]
        cmp     ah, SCAN_UP
        jne     .not_up
        dec     bx
.not_up:
        cmp     ah, SCAN_DOWN
        jne     .not_down
        inc     bx
.not_down:
        cmp     ah, SCAN_PGUP
        jne     .not_pgup
        sub     bx, VIEW_ROWS
.not_pgup:
        cmp     ah, SCAN_PGDN
        jne     .not_pgdn
        add     bx, VIEW_ROWS
.not_pgdn:
        cmp     ah, SCAN_HOME
        jne     .not_home
        xor     bx, bx
.not_home:
        cmp     ah, SCAN_END
        jne     .not_end
        mov     bx, [last_top]
.not_end:
        ; Keep the top row between 0 and the last screenful (signed: Up from 0 is -1).
        cmp     bx, 0
        jge     .not_negative
        xor     bx, bx
.not_negative:
        cmp     bx, [last_top]
        jle     .in_range
        mov     bx, [last_top]
.in_range:
        cmp     bx, [top]
        je      next_key
        mov     [top], bx
        call    draw
        jmp     next_key
leave:
        mov     ah, 01h
        mov     cx, [cursor_shape]
        int     10h
finish:
        mov     ah, 02h
        mov     bh, [page]
        mov     dx, (SCREEN_ROWS - 1) << 8
        int     10h
        mov     ax, 4C00h
        int     21h

; Copies [view_words] cells from row [top] of the page into the displayed video page;
; below a view of a long page, the prompt.
draw:
        push    es
        mov     ax, [top]
        mov     cx, ROW_BYTES
        mul     cx
        add     ax, [header + 2]
        mov     si, ax
        mov     es, [video_segment]
        mov     di, [video_offset]
        mov     cx, [view_words]
        rep     movsw
        cmp     word [view_words], SCREEN_WORDS
        je      .drawn
        ; The bottom row: blanks in the prompt's colours, then "-- N/M --" and the keys.
        mov     ah, [prompt_attribute]
        mov     al, ' '
        mov     cx, COLUMNS
        push    di
        rep     stosw
        pop     di
        mov     al, '-'
        stosw
        stosw
        mov     al, ' '
        stosw
        mov     ax, [top]
        cmp     ax, [last_top]
        mov     ax, [screens]
        je      .number
        mov     ax, [top]
        xor     dx, dx
        mov     cx, VIEW_ROWS
        div     cx
        inc     ax
.number:
        call    put_number
        mov     al, '/'
        mov     ah, [prompt_attribute]
        stosw
        mov     ax, [screens]
        call    put_number
        mov     si, prompt
        mov     ah, [prompt_attribute]
.text:
        lodsb
        or      al, al
        jz      .drawn
        stosw
        jmp     .text
.drawn:
        pop     es
        ret

; Writes AX (below 1000) in decimal as cells of the prompt's colours at ES:DI.
put_number:
        mov     bx, 10
        xor     cx, cx
.digit:
        xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .digit
        mov     ah, [prompt_attribute]
.put:
        pop     dx
        mov     al, dl
        add     al, '0'
        stosw
        loop    .put
        ret

; Unpacks DS:SI into every other byte from ES:DI on until CX bytes are written; SI ends
; just past the packed bytes. A run that would go past CX is cut short.
unpack:
        mov     bp, cx
.next:
        or      bp, bp
        jz      .done
        lodsb
        mov     cl, al
        xor     ch, ch
        test    al, 80h
        jnz     .run
        inc     cx
        call    .limit
.literal:
        movsb
        inc     di
        loop    .literal
        jmp     .next
.run:
        and     cl, 7Fh
        add     cx, 3
        call    .limit
        lodsb
.repeat:
        stosb
        inc     di
        loop    .repeat
        jmp     .next
.limit:
        cmp     cx, bp
        jbe     .fits
        mov     cx, bp
.fits:
        sub     bp, cx
        ret
.done:
        ret

no_memory       db      'Not enough memory for this article.', 13, 10, '$'
prompt          db      ' --  PgDn, Space: more   PgUp: back   Esc: menus', 0
rows            dw      0
cells           dw      0
top             dw      0
last_top        dw      0
video_segment   dw      0
video_offset    dw      0
cursor_shape    dw      0
view_words      dw      0
screens         dw      0
page            db      0
prompt_attribute db     0

header:

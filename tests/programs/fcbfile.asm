; FCBFILE.COM: works files through the FCB services alone and prints each answer, so the
; virtual PC and DOSBox can be compared on one screen. It shows the PSP's FCBs and AX as
; the program starts, creates TEST1.DAT (three records) and TEST2.DAT (one), reads them
; back sequentially, at random and by block, takes a size in records, searches with
; normal and extended FCBs, renames TEST?.DAT to DONE?.BAK, deletes DONE?.BAK, and
; parses names with 29h under each flag of AL.
bits 16
cpu 8086
org 100h
        mov     [entry_ax], ax
        mov     dx, s_psp
        call    puts
        mov     ax, [entry_ax]
        call    hexword
        mov     si, 5Ch
        call    showfcb
        mov     si, 6Ch
        call    showfcb
        call    crlf
        mov     ah, 1Ah                 ; the DTA is ours from here on
        mov     dx, buf
        int     21h

        ; --- create and write ---
        mov     dx, s_make
        call    puts
        mov     si, n_test1
        call    setname
        mov     ah, 16h
        call    fcbcall
        mov     word [fcb+0Eh], 16
        mov     byte [fcb+20h], 0
        mov     cl, 'A'
.write:
        call    fillbuf
        mov     ah, 15h
        call    fcbcall
        inc     cl
        cmp     cl, 'D'
        jne     .write
        mov     ah, 10h
        call    fcbcall
        mov     si, n_test2
        call    setname
        mov     ah, 16h
        call    fcbcall
        mov     word [fcb+0Eh], 16
        mov     cl, 'Z'
        call    fillbuf
        mov     ah, 15h
        call    fcbcall
        mov     ah, 10h
        call    fcbcall
        call    crlf

        ; --- open and read ---
        mov     dx, s_open
        call    puts
        mov     si, n_test1
        call    setname
        mov     ah, 0Fh
        call    fcbcall
        mov     ax, [fcb+0Eh]           ; record size, size, block as open left them
        call    hexword
        mov     ax, [fcb+10h]
        call    hexword
        mov     ax, [fcb+0Ch]
        call    hexword
        mov     al, [fcb]               ; the drive DOS filled in
        call    hexbyte
        call    crlf
        mov     dx, s_seq
        call    puts
        mov     word [fcb+0Eh], 16
        mov     byte [fcb+20h], 0
        mov     cx, 4
.read:
        mov     byte [buf], '-'
        mov     ah, 14h
        call    fcbcall
        mov     dl, [buf]
        call    putc
        loop    .read
        mov     al, [fcb+20h]           ; the record after the last one read
        call    hexbyte
        call    crlf

        mov     dx, s_rnd
        call    puts
        mov     word [fcb+21h], 1       ; random read of record 1
        mov     word [fcb+23h], 0
        mov     ah, 21h
        call    fcbcall
        mov     dl, [buf]
        call    putc
        mov     al, [fcb+20h]
        call    hexbyte
        mov     byte [fcb+20h], 2       ; set the random record from the current one
        mov     ah, 24h
        mov     dx, fcb
        int     21h
        mov     ax, [fcb+21h]
        call    hexword
        mov     word [fcb+21h], 0       ; block read of five records from 0: three
        mov     cx, 5
        mov     ah, 27h
        call    fcbcall
        mov     ax, cx
        call    hexword
        mov     dl, [buf+32]
        call    putc
        mov     ax, [fcb+21h]
        call    hexword
        mov     word [fcb+21h], 2       ; random write of record 2, then read it
        mov     cl, 'Q'
        call    fillbuf
        mov     ah, 22h
        call    fcbcall
        mov     byte [buf], '-'
        mov     ah, 21h
        call    fcbcall
        mov     dl, [buf]
        call    putc
        mov     ah, 10h
        call    fcbcall
        call    crlf

        mov     dx, s_size
        call    puts
        mov     si, n_test1
        call    setname
        mov     word [fcb+0Eh], 16
        mov     ah, 23h
        call    fcbcall
        mov     ax, [fcb+21h]
        call    hexword
        mov     word [fcb+0Eh], 7
        mov     ah, 23h
        call    fcbcall
        mov     ax, [fcb+21h]
        call    hexword
        mov     si, n_none
        call    setname
        mov     ah, 23h
        call    fcbcall
        call    crlf

        ; --- searches ---
        mov     dx, s_find
        call    puts
        mov     si, n_testq
        call    findall
        call    crlf
        mov     dx, s_xfind
        call    puts
        mov     si, n_dat
        call    setname
        mov     di, xfcb                ; an extended FCB for normal files
        mov     si, fcb
        mov     cx, 37
        rep     movsb
        mov     dx, xfcb - 7
        mov     ah, 11h
        int     21h
        call    hexbyte
        mov     al, [buf]
        call    hexbyte
        mov     al, [buf+6]
        call    hexbyte
        mov     al, [buf+7]
        call    hexbyte
        mov     si, buf+8
        call    putname
        call    crlf

        ; --- rename and delete ---
        mov     dx, s_ren
        call    puts
        mov     si, n_test2             ; TEST2.DAT to TEST3.DAT
        call    setname
        mov     si, n_test3
        mov     di, fcb+10h
        mov     ax, 2900h
        int     21h
        mov     ah, 17h
        call    fcbcall
        mov     si, n_testq
        call    setname
        mov     si, n_doneq             ; the new name at 11h
        mov     di, fcb+10h
        mov     ax, 2900h
        int     21h
        mov     ah, 17h
        call    fcbcall
        mov     ah, 17h                 ; nothing left to rename
        call    fcbcall
        mov     si, n_bak
        call    findall
        call    crlf
        mov     dx, s_del
        call    puts
        mov     si, n_doneq
        call    setname
        mov     ah, 13h
        call    fcbcall
        mov     ah, 13h
        call    fcbcall
        mov     si, n_testq             ; whatever the renames left
        call    setname
        mov     ah, 13h
        call    fcbcall
        mov     si, n_dat
        call    findall
        call    crlf

        ; --- 29h: flags, text, what the FCB and SI became ---
        mov     bx, cases
.parse:
        mov     al, [bx]
        cmp     al, 0FFh
        je      .done
        call    oldfcb
        mov     si, [bx+1]
        mov     di, fcb
        mov     ah, 29h
        int     21h
        push    si
        call    hexbyte
        mov     al, [fcb]
        call    hexbyte
        mov     si, fcb+1
        call    putname
        pop     si
        sub     si, [bx+1]              ; characters taken
        mov     ax, si
        call    hexbyte
        add     bx, 3
        test    byte [column], 1
        jnz     .second
        mov     dl, '|'
        call    putc
        inc     byte [column]
        jmp     .parse
.second:
        inc     byte [column]
        call    crlf
        jmp     .parse
.done:
        mov     ax, 4C00h
        int     21h

; --- helpers ---
; An FCB call on [fcb]; prints AL.
fcbcall:
        mov     dx, fcb
        int     21h
        jmp     hexbyte

; Clears the FCB and parses the name at SI into it.
setname:
        push    cx
        mov     di, fcb
        mov     cx, 37
        xor     al, al
        rep     stosb
        pop     cx
        mov     di, fcb
        mov     ax, 2900h
        int     21h
        ret

; The FCB as 29h finds it before each case: drive 3, OLDNAME.EXT.
oldfcb:
        push    si
        push    ax
        mov     si, old
        mov     di, fcb
        mov     cx, 12
        rep     movsb
        pop     ax
        pop     si
        ret

; 16 bytes of CL into the DTA.
fillbuf:
        push    cx
        mov     al, cl
        mov     di, buf
        mov     cx, 16
        rep     stosb
        pop     cx
        ret

; Finds every file matching the name at SI and prints their names, then the last AL.
findall:
        call    setname
        mov     ah, 11h
.next:
        mov     dx, fcb
        int     21h
        cmp     al, 0
        jne     .end
        mov     si, buf+1
        call    putname
        mov     ah, 12h
        jmp     .next
.end:
        jmp     hexbyte

; The drive byte and name of the FCB at SI.
showfcb:
        mov     al, [si]
        call    hexbyte
        inc     si
        jmp     putname

putname:
        mov     cx, 11
.char:
        mov     dl, [si]
        call    putc
        inc     si
        loop    .char
        mov     dl, ' '
        jmp     putc

hexword:
        push    ax
        mov     al, ah
        call    hexdigits
        pop     ax
hexbyte:
        call    hexdigits
        mov     dl, ' '
        jmp     putc
hexdigits:
        push    cx
        push    ax
        mov     cl, 4
        shr     al, cl
        call    digit
        pop     ax
        pop     cx
        and     al, 0Fh
digit:
        push    ax
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 7
.out:
        mov     dl, al
        call    putc
        pop     ax
        ret

putc:
        push    ax
        mov     ah, 02h
        int     21h
        pop     ax
        ret

puts:
        push    ax
        mov     ah, 09h
        int     21h
        pop     ax
        ret

crlf:
        mov     dx, s_crlf
        jmp     puts

s_psp   db 'psp $'
s_make  db 'make $'
s_open  db 'open $'
s_seq   db 'seq $'
s_rnd   db 'rnd $'
s_size  db 'size $'
s_find  db 'find $'
s_xfind db 'xfind $'
s_ren   db 'ren $'
s_del   db 'del $'
s_crlf  db 13, 10, '$'
n_test1 db 'TEST1.DAT', 0
n_test2 db 'test2.dat', 0
n_test3 db 'TEST3.DAT', 0
n_none  db 'NONE.DAT', 0
n_testq db 'TEST?.DAT', 0
n_dat   db '*.DAT', 0
n_doneq db 'DONE?.BAK', 0
n_bak   db '*.BAK', 0
old     db 3, 'OLDNAMEXEXT'
column  db 0

; flags, text
cases:
        db 00h
        dw p1
        db 00h
        dw p2
        db 00h
        dw p3
        db 01h
        dw p4
        db 00h
        dw p4
        db 00h
        dw p5
        db 00h
        dw p6
        db 0Eh
        dw p7
        db 0Eh
        dw p8
        db 06h
        dw p9
        db 00h
        dw p10
        db 01h
        dw p11
        db 02h
        dw p12
        db 00h
        dw p13
        db 0FFh
p1      db '  c:foo.txt rest', 0
p2      db 'a:x', 0
p3      db '*.*', 0
p4      db ':;bar.c', 0
p5      db '..\x', 0
p6      db 'longfilename.text', 0
p7      db 'new', 0
p8      db '.c', 0
p9      db 'z:', 0
p10     db 'fo?.t*', 0
p11     db '  +  tab.x', 0
p12     db 'abc.', 0
p13     db 'a*b.c"d', 0

entry_ax dw 0
        db 0FFh, 0, 0, 0, 0, 0, 0       ; the extended FCB's head: normal files
xfcb    times 40 db 0
fcb     times 40 db 0
buf     times 128 db 0

// The scrolling title: when the name is wider than its box, a copy follows it 20 px behind
// and both drift left until the copy stands where the original began, then start over.
export const MARQUEE_GAP_PX = 20
export const MARQUEE_STEP_PX = 0.3

export class TitleMarquee {
  private frame = 0
  private clone: HTMLElement | null = null
  private offset = 0

  constructor(
    private readonly box: HTMLElement,
    private readonly track: HTMLElement,
    private readonly title: HTMLElement,
  ) {}

  get running(): boolean {
    return this.clone !== null
  }

  start(): void {
    this.stop()
    const width = this.title.getBoundingClientRect().width
    if (width <= this.box.clientWidth) return
    const clone = this.title.cloneNode(true) as HTMLElement
    clone.style.marginLeft = `${MARQUEE_GAP_PX}px`
    clone.setAttribute('aria-hidden', 'true')
    clone.removeAttribute('data-testid')
    this.track.appendChild(clone)
    this.clone = clone
    const tick = () => {
      this.offset -= MARQUEE_STEP_PX
      if (this.offset <= -(width + MARQUEE_GAP_PX)) this.offset = 0
      this.track.style.transform = `translateX(${this.offset}px)`
      this.frame = requestAnimationFrame(tick)
    }
    this.frame = requestAnimationFrame(tick)
  }

  stop(): void {
    cancelAnimationFrame(this.frame)
    this.frame = 0
    this.clone?.remove()
    this.clone = null
    this.offset = 0
    this.track.style.transform = ''
  }
}
